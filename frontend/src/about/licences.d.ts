// The address of the licence list the build writes (tools/licences.ts).
declare module 'virtual:licences' {
  const address: string;
  export default address;
}
