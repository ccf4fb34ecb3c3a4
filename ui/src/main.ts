// The page's start, one step after another: the instances, the settings and the accounts that the
// stores begin with, console output to the launcher's log, the platform and the data folders as
// page-wide values, then the interface mounts. Its code loads while the calls run. A step that
// fails ends the start with a panel that shows the error and can close the window.
import { listAccounts } from './bindings/account';
import { loadConfigFile } from './bindings/config';
import { forwardConsole } from './bindings/console';
import { getDataLocation } from './bindings/folder';
import { listInstances } from './bindings/instance';
import { getPlatformInfo } from './bindings/platform';
import { closeWindow } from './bindings/shell';
import { errorText } from './errors';
import { initial } from './stores/initial';
import { storedSortKey } from './stores/instance';
import 'virtual:catppuccin.css';
import 'virtual:fonts.css';
import './styles/main.css';

async function start(): Promise<void> {
  const loading = import('./app');
  // Settled here too, so that a failed call below leaves no rejection unheard.
  loading.catch(() => {});
  initial.sortBy = storedSortKey();
  initial.instances = await listInstances(initial.sortBy);
  initial.config = await loadConfigFile();
  initial.accounts = await listAccounts().catch((error: unknown) => {
    console.error(`The accounts could not be listed: ${errorText(error)}`);
    return { microsoft: [], offline: [], yggdrasil: [] };
  });
  forwardConsole();
  window.__PLATFORM__ = await getPlatformInfo();
  window.__DATA_LOCATION__ = await getDataLocation();
  await (await loading).mountInterface('#window');
}

// The window has no frame of its own: the panel draws one, can be dragged, and closes the window.
// The error is shown as text, whatever it holds.
function showStartupError(reason: string): void {
  const body = document.body;
  if (![...body.classList].some((name) => name.startsWith('theme-'))) {
    body.classList.add('theme-Mocha');
  }
  const panel = document.createElement('section');
  panel.className = 'startup-error';
  panel.setAttribute('role', 'alertdialog');
  panel.setAttribute('data-brask-drag-region', '');
  const title = document.createElement('h1');
  title.textContent = 'Brask Launcher could not start';
  const detail = document.createElement('pre');
  detail.className = 'startup-error-detail';
  detail.textContent = reason;
  const close = document.createElement('button');
  close.type = 'button';
  close.textContent = 'Close';
  close.addEventListener('click', () => {
    closeWindow().catch(() => window.close());
  });
  panel.append(title, detail, close);
  const root = document.getElementById('window') ?? body;
  root.replaceChildren(panel);
}

start().catch((error: unknown) => {
  const reason = errorText(error);
  console.error(`The interface could not start: ${reason}`);
  showStartupError(reason);
});
