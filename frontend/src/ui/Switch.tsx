// An on/off setting with its visible label.
import { Switch as RadixSwitch } from 'radix-ui';
import { useId } from 'react';

export interface SwitchProps {
  label: string;
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
  disabled?: boolean;
}

export function Switch({ label, checked, onCheckedChange, disabled }: SwitchProps) {
  const id = useId();
  return (
    <div className="vc-switch-row">
      <label htmlFor={id}>{label}</label>
      <RadixSwitch.Root
        id={id}
        className="vc-switch"
        checked={checked}
        onCheckedChange={onCheckedChange}
        disabled={disabled}
      >
        <RadixSwitch.Thumb className="vc-switch-thumb" />
      </RadixSwitch.Root>
    </div>
  );
}
