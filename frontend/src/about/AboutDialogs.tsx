// The dialogs the Help menu opens, drawn by the window while they are open.
import { Acknowledgements } from './Acknowledgements';
import { UpdaterNotice } from './UpdaterNotice';
import './about.css';

export function AboutDialogs() {
  return (
    <>
      <UpdaterNotice />
      <Acknowledgements />
    </>
  );
}
