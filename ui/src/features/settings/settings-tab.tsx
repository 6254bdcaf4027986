import { CheckCircle2, Cpu, Languages, Layers, Save, SlidersHorizontal, type LucideIcon } from 'lucide-react';
import { useEffect, useState, type FormEvent, type ReactNode } from 'react';
import type { AppSettings, RoutingStrategy } from '../../lib/backend/types';
import { cn } from '../../lib/cn';
import { normalizeLocale, type Locale } from '../../lib/i18n/lookup';
import { useI18n } from '../../lib/i18n/use-i18n';

export interface SettingsTabProps {
  /** None while the settings have not been loaded. */
  settings: AppSettings | null;
  /** Saves the whole form; answers whether it was saved (failures are reported by the caller). */
  onSaveSettings: (settings: AppSettings) => Promise<boolean>;
}

export const ROUTING_STRATEGIES: readonly RoutingStrategy[] = ['least_busy', 'round_robin', 'targeted', 'failover', 'broadcast'];

export function startingSettings(locale: Locale): AppSettings {
  return {
    port: 47821,
    auto_start_server: true,
    enable_mdns: true,
    mdns_service_name: 'TavrinPrint Assistant',
    default_routing_strategy: 'least_busy',
    auto_cut_mode: 'none',
    default_copies: 1,
    poll_interval_secs: 3,
    dark_mode: true,
    language: locale,
  };
}

/** A copy of every field, the language normalised (an empty one follows the UI). */
export function formFrom(settings: AppSettings, locale: Locale): AppSettings {
  return { ...settings, language: normalizeLocale(settings.language || locale) };
}

function Block({ icon: Icon, title, subtitle, children }: { icon: LucideIcon; title: string; subtitle: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-4 rounded-2xl border border-[#282830] bg-[#121215] p-5">
      <div className="flex items-start gap-3">
        <Icon className="mt-0.5 h-5 w-5 shrink-0 text-[#C6FB23]" aria-hidden="true" />
        <div>
          <h2 className="text-sm font-bold text-white">{title}</h2>
          <p className="text-xs text-[#71717A]">{subtitle}</p>
        </div>
      </div>
      {children}
    </section>
  );
}

export function SettingsTab({ settings, onSaveSettings }: SettingsTabProps) {
  const { t, locale } = useI18n();
  const [form, setForm] = useState<AppSettings>(() => (settings ? formFrom(settings, locale) : startingSettings(locale)));
  const [changed, setChanged] = useState(false);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (!settings) return;
    setForm(formFrom(settings, locale));
    setChanged(false);
  }, [settings, locale]);

  const edit = (patch: Partial<AppSettings>) => {
    setForm((current) => ({ ...current, ...patch }));
    setChanged(true);
  };

  const onSubmit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    // Without loaded settings the form holds starting values, which would overwrite the stored
    // fields it does not offer: it cannot be saved then.
    if (!settings || saving) return;
    setSaving(true);
    try {
      // A failed save keeps the operator's values marked as changed: they were not stored.
      if (await onSaveSettings(form)) setChanged(false);
    } finally {
      setSaving(false);
    }
  };

  return (
    <form onSubmit={(event) => void onSubmit(event)} className="flex flex-col gap-5">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div className="flex items-center gap-3">
          <span className="flex h-10 w-10 items-center justify-center rounded-xl border border-[#282830] bg-[#121215]">
            <SlidersHorizontal className="h-5 w-5 text-[#A0A0AB]" aria-hidden="true" />
          </span>
          <div>
            <h1 className="text-lg font-bold text-white">{t('settings.title')}</h1>
            <p className="text-xs text-[#71717A]">{t('settings.subtitle')}</p>
          </div>
        </div>
        <button
          type="submit"
          disabled={!settings || saving}
          className="flex items-center gap-2 rounded-lg bg-[#C6FB23] px-4 py-2 text-sm font-bold text-[#0C0C0E] transition-colors hover:bg-[#B8EE1C] disabled:cursor-default disabled:opacity-50"
        >
          <Save className="h-4 w-4" aria-hidden="true" />
          {changed ? t('settings.saveChanges') : t('settings.saved')}
        </button>
      </div>

      <Block icon={Languages} title={t('settings.languageTitle')} subtitle={t('settings.languageSubtitle')}>
        <label className="flex max-w-sm flex-col gap-1.5 text-xs font-semibold text-[#A0A0AB]">
          {t('settings.interfaceLanguage')}
          <select
            value={normalizeLocale(form.language)}
            onChange={(event) => edit({ language: event.target.value })}
            className="rounded-lg border border-[#282830] bg-[#0C0C0E] px-3 py-2 text-sm font-normal text-white focus:border-[#C6FB23]/60 focus:outline-none"
          >
            <option value="en">{t('settings.english')}</option>
            <option value="id">{t('settings.indonesian')}</option>
          </select>
          <span className="font-normal text-[#71717A]">{t('settings.languageHint')}</span>
        </label>
      </Block>

      <Block icon={Layers} title={t('settings.routingTitle')} subtitle={t('settings.routingSubtitle')}>
        <div role="radiogroup" aria-label={t('settings.routingTitle')} className="grid grid-cols-1 gap-3 md:grid-cols-2 lg:grid-cols-3">
          {ROUTING_STRATEGIES.map((strategy) => {
            const selected = form.default_routing_strategy === strategy;
            return (
              <button
                key={strategy}
                type="button"
                role="radio"
                aria-checked={selected}
                onClick={() => edit({ default_routing_strategy: strategy })}
                className={cn(
                  'flex flex-col gap-2 rounded-xl border p-4 text-left transition-colors duration-150',
                  selected ? 'border-[#C6FB23] bg-[#18181C]' : 'border-[#282830] hover:border-[#3f3f4e]',
                )}
              >
                <span className="flex items-start justify-between gap-2">
                  <span className="text-sm font-bold text-white">{t(`settings.strategies.${strategy}.label`)}</span>
                  {selected ? <CheckCircle2 className="h-4 w-4 shrink-0 text-[#C6FB23]" aria-hidden="true" /> : null}
                </span>
                <span className="self-start rounded-md bg-[#FF2E93]/10 px-1.5 py-0.5 text-[10px] font-semibold text-[#FF2E93]">
                  {t(`settings.strategies.${strategy}.badge`)}
                </span>
                <span className="text-xs text-[#A0A0AB]">{t(`settings.strategies.${strategy}.description`)}</span>
              </button>
            );
          })}
        </div>
      </Block>

      <Block icon={Cpu} title={t('settings.spoolerTitle')} subtitle={t('settings.spoolerSubtitle')}>
        <label className="flex max-w-xs flex-col gap-1.5 text-xs font-semibold text-[#A0A0AB]">
          {t('settings.defaultCopies')}
          <input
            type="number"
            min={1}
            max={10}
            step={1}
            required
            value={form.default_copies}
            onChange={(event) => edit({ default_copies: Number(event.target.value) || 0 })}
            className="rounded-lg border border-[#282830] bg-[#0C0C0E] px-3 py-2 font-mono text-sm font-normal text-white focus:border-[#C6FB23]/60 focus:outline-none"
          />
        </label>
      </Block>
    </form>
  );
}
