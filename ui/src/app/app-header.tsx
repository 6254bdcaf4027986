import { Download, History, Info, Minus, Plus, Printer, QrCode, Server, Settings, Square, X, type LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { cn } from '../lib/cn';
import { useI18n } from '../lib/i18n/use-i18n';
import type { TabId } from './app-state';

export interface AppHeaderProps {
  appVersion: string;
  hostName: string;
  printerCount: number;
  activeTab: TabId;
  updateAvailable: boolean;
  forceUpdate: boolean;
  updateFinished: boolean;
  downloading: boolean;
  downloadProgress: number;
  updateVersion: string;
  onTab: (tab: TabId) => void;
  onMinimize: () => void;
  onToggleMaximize: () => void;
  onClose: () => void;
  /** The buttons below stay disabled until their handler exists. */
  onDownload?: () => void;
  onConnect?: () => void;
  onAdd?: () => void;
  onAbout?: () => void;
}

interface TabSpec {
  id: TabId;
  icon: LucideIcon;
  iconColour: string;
  labelKey: string;
}

const tabs: TabSpec[] = [
  { id: 'overview', icon: Server, iconColour: 'text-[#FF2E93]', labelKey: 'app.nav.dashboard' },
  { id: 'printers', icon: Printer, iconColour: 'text-[#C6FB23]', labelKey: 'app.nav.printers' },
  { id: 'queue', icon: History, iconColour: 'text-[#38bdf8]', labelKey: 'app.nav.history' },
  { id: 'settings', icon: Settings, iconColour: 'text-[#A0A0AB]', labelKey: 'app.nav.settings' },
];

/** Shown with its label from 1024 px; narrower, the icon alone, named by its tooltip. */
function LabelledButton({
  icon: Icon,
  label,
  title,
  onClick,
  className,
}: {
  icon: LucideIcon;
  label: string;
  title: string;
  onClick?: () => void;
  className: string;
}) {
  return (
    <button
      type="button"
      title={title}
      onClick={onClick}
      disabled={!onClick}
      className={cn(
        'flex h-8 items-center gap-1.5 rounded-lg border px-2.5 text-xs font-semibold transition-colors duration-150',
        'disabled:cursor-default disabled:opacity-50',
        className,
      )}
    >
      <Icon className="h-3.5 w-3.5 shrink-0" aria-hidden="true" />
      <span className="hidden lg:inline">{label}</span>
    </button>
  );
}

function IconButton({ title, onClick, className, children }: { title: string; onClick?: () => void; className?: string; children: ReactNode }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      onClick={onClick}
      disabled={!onClick}
      className={cn(
        'flex h-8 w-8 items-center justify-center rounded-lg text-[#A0A0AB] transition-colors duration-150',
        'hover:bg-[#23232B] hover:text-white',
        'disabled:cursor-default disabled:opacity-50 disabled:hover:bg-transparent',
        className,
      )}
    >
      {children}
    </button>
  );
}

/**
 * The frameless window's own title bar. Its surface, left group and title column are the shell's
 * drag region; the tab bar and the buttons are not.
 */
export function AppHeader(props: AppHeaderProps) {
  const { t } = useI18n();
  const showUpdate = props.updateAvailable && !props.forceUpdate && !props.updateFinished;
  const progress = Math.max(0, Math.min(100, props.downloadProgress));

  return (
    <header
      data-tavrin-drag-region
      className="flex h-14 shrink-0 items-center justify-between gap-3 border-b border-[#282830] bg-[#18181C] px-4"
    >
      <div data-tavrin-drag-region className="flex min-w-0 items-center gap-2.5">
        <img src="/app-icon.png" alt="TavrinPrint Assistant" className="h-7 w-7 shrink-0 rounded-md" draggable={false} />
        <div data-tavrin-drag-region className="flex min-w-0 flex-col">
          <div className="flex items-center gap-1.5">
            <span className="text-xs font-extrabold whitespace-nowrap text-white">TavrinPrint Assistant</span>
            <span className="rounded border border-[#282830] bg-[#23232B] px-1 font-mono text-[9px] text-[#A0A0AB]">
              v{props.appVersion}
            </span>
          </div>
          <span className="truncate font-mono text-[10px] text-[#71717A]">
            {t('app.host')} <b className="text-[#A0A0AB]">{props.hostName}</b>
          </span>
        </div>
      </div>

      <nav data-tavrin-no-drag role="tablist" className="flex shrink-0 items-center gap-0.5 rounded-xl border border-[#282830] bg-[#121215] p-1">
        {tabs.map((tab) => {
          const active = props.activeTab === tab.id;
          const Icon = tab.icon;
          return (
            <button
              key={tab.id}
              type="button"
              role="tab"
              aria-selected={active}
              onClick={() => props.onTab(tab.id)}
              className={cn(
                'flex items-center gap-1.5 rounded-lg border px-3 py-1.5 text-xs font-semibold whitespace-nowrap transition-colors duration-150',
                active ? 'border-[#282830] bg-[#23232B] text-white' : 'border-transparent text-[#71717A] hover:text-[#D4D4D8]',
              )}
            >
              <Icon className={cn('h-3.5 w-3.5', tab.iconColour)} aria-hidden="true" />
              {t(tab.labelKey, tab.id === 'printers' ? { count: props.printerCount } : undefined)}
            </button>
          );
        })}
      </nav>

      <div data-tavrin-no-drag className="flex shrink-0 items-center gap-1.5">
        {showUpdate ? (
          props.downloading ? (
            <div className="flex items-center gap-2 px-1 font-mono text-[10px] text-[#C6FB23]">
              <span>{t('updater.headerDownloading', { progress })}</span>
              <span className="h-1.5 w-14 overflow-hidden rounded-full bg-[#23232B]" role="progressbar" aria-valuenow={progress} aria-valuemin={0} aria-valuemax={100}>
                <span className="block h-full rounded-full bg-[#C6FB23]" style={{ width: `${progress}%` }} />
              </span>
            </div>
          ) : (
            <LabelledButton
              icon={Download}
              label={t('updater.headerAvailable')}
              title={t('updater.headerAvailableTitle', { version: props.updateVersion })}
              onClick={props.onDownload}
              className="border-[#FF2E93]/40 bg-[#FF2E93]/10 text-[#FF2E93] hover:bg-[#FF2E93]/20"
            />
          )
        ) : null}
        <LabelledButton
          icon={QrCode}
          label={t('app.header.connect')}
          title={t('app.header.connectTitle')}
          onClick={props.onConnect}
          className="border-[#282830] bg-[#121215] text-[#D4D4D8] hover:bg-[#23232B] hover:text-white"
        />
        <LabelledButton
          icon={Plus}
          label={t('app.header.add')}
          title={t('app.header.addTitle')}
          onClick={props.onAdd}
          className="border-[#C6FB23]/40 bg-[#C6FB23]/10 text-[#C6FB23] hover:bg-[#C6FB23]/20"
        />
        <span className="mx-1 h-5 w-px bg-[#282830]" aria-hidden="true" />
        <IconButton title={t('updater.aboutTitle')} onClick={props.onAbout}>
          <Info className="h-4 w-4" aria-hidden="true" />
        </IconButton>
        <IconButton title={t('app.header.minimize')} onClick={props.onMinimize}>
          <Minus className="h-4 w-4" aria-hidden="true" />
        </IconButton>
        <IconButton title={t('app.header.maximize')} onClick={props.onToggleMaximize}>
          <Square className="h-3.5 w-3.5" aria-hidden="true" />
        </IconButton>
        <IconButton title={t('app.header.close')} onClick={props.onClose} className="hover:bg-[#e11d48]/90 hover:text-white">
          <X className="h-4 w-4" aria-hidden="true" />
        </IconButton>
      </div>
    </header>
  );
}
