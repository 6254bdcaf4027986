import { useId } from 'react';
import { useI18n } from '../../lib/i18n/use-i18n';

export function LanguageSelect({ value, onChange }: { value: string; onChange: (language: string) => void }) {
  const { t } = useI18n();
  const id = useId();
  return (
    <div className="flex items-center gap-2 text-sm">
      <label htmlFor={id} className="text-[#A0A0AB]">
        {t('settings.interfaceLanguage')}
      </label>
      <select
        id={id}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        className="rounded-lg border border-[#282830] bg-[#121215] px-2 py-1 text-white focus:border-[#C6FB23] focus:outline-none"
      >
        <option value="en">{t('settings.english')}</option>
        <option value="id">{t('settings.indonesian')}</option>
      </select>
    </div>
  );
}
