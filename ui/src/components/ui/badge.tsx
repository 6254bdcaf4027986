import type { ReactNode } from 'react';
import { cn } from '../../lib/cn';

export type BadgeVariant = 'lime' | 'pink' | 'amber' | 'blue' | 'gray';
export type BadgeSize = 'sm' | 'md';

const variantClasses: Record<BadgeVariant, string> = {
  lime: 'text-[#C6FB23] bg-[#C6FB23]/10 border-[#C6FB23]/30',
  pink: 'text-[#FF2E93] bg-[#FF2E93]/10 border-[#FF2E93]/30',
  amber: 'text-amber-400 bg-amber-400/10 border-amber-400/30',
  blue: 'text-sky-400 bg-sky-400/10 border-sky-400/30',
  gray: 'text-[#A0A0AB] bg-[#23232B] border-[#282830]',
};

const sizeClasses: Record<BadgeSize, string> = {
  sm: 'px-2 py-0.5 text-[10px] font-medium',
  md: 'px-2.5 py-1 text-xs font-semibold',
};

export interface BadgeProps {
  children: ReactNode;
  variant?: BadgeVariant;
  size?: BadgeSize;
  className?: string;
}

export function Badge({ children, variant = 'gray', size = 'md', className }: BadgeProps) {
  return (
    <span
      data-variant={variant}
      className={cn(
        'inline-flex items-center rounded-full border uppercase tracking-wider whitespace-nowrap',
        variantClasses[variant],
        sizeClasses[size],
        className,
      )}
    >
      {children}
    </span>
  );
}
