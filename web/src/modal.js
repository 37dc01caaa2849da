// A <dialog> shown as a modal: the page behind it is inert, Tab stays inside, Escape closes.
import { useEffect } from 'preact/hooks';

export function useModal(ref, onClose) {
  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return undefined;
    if (!dialog.open) dialog.showModal();
    const cancel = (e) => { e.preventDefault(); onClose(); };
    dialog.addEventListener('cancel', cancel);
    return () => { dialog.removeEventListener('cancel', cancel); if (dialog.open) dialog.close(); };
  }, []);
}
