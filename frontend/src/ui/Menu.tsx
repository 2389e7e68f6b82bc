// A drop-down menu with the keyboard habits of a desktop menu: arrows,
// type-ahead, Esc.
import { DropdownMenu } from 'radix-ui';
import type { ReactNode } from 'react';

export interface MenuItem {
  id: string;
  label: string;
  onSelect: () => void;
  disabled?: boolean;
}

export interface MenuProps {
  trigger: ReactNode; // one focusable element that opens the menu
  items: MenuItem[];
  label?: string;
}

export function Menu({ trigger, items, label }: MenuProps) {
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger asChild>{trigger}</DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content className="vc-menu" aria-label={label} align="start" sideOffset={4}>
          {items.map((item) => (
            <DropdownMenu.Item
              key={item.id}
              className="vc-menu-item"
              disabled={item.disabled}
              onSelect={item.onSelect}
            >
              {item.label}
            </DropdownMenu.Item>
          ))}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
