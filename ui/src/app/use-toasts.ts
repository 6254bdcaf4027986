import { useCallback, useEffect, useRef, useState } from 'react';

export type ToastType = 'success' | 'error' | 'warning' | 'info';

export interface Toast {
  id: string;
  title: string;
  description: string;
  type: ToastType;
  /** Milliseconds; 0 or less keeps the toast until it is dismissed. */
  duration: number;
}

export const TOAST_DURATION_MS = 4000;

const newToastId = () => `toast-${Date.now()}-${Math.random().toString(36).substring(2, 7)}`;

/** The notification list: newest last, each toast removed by its own timer. */
export function useToasts() {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());

  const removeToast = useCallback((id: string) => {
    const timer = timers.current.get(id);
    if (timer !== undefined) clearTimeout(timer);
    timers.current.delete(id);
    setToasts((list) => list.filter((toast) => toast.id !== id));
  }, []);

  const addToast = useCallback(
    (title: string, description = '', type: ToastType = 'info', duration = TOAST_DURATION_MS): string => {
      const id = newToastId();
      setToasts((list) => [...list, { id, title, description, type, duration }]);
      if (duration > 0) timers.current.set(id, setTimeout(() => removeToast(id), duration));
      return id;
    },
    [removeToast],
  );

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach((timer) => clearTimeout(timer));
  }, []);

  return { toasts, addToast, removeToast };
}
