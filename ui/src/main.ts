// The page's start: console output reaches the launcher's log, the platform and the data
// folders become page-wide values, then the interface mounts. Its code loads while the two
// calls run. When a step fails the page stays empty and the reason is on the console.
import { forwardConsole, messageText } from './bindings/console';
import { getDataLocation } from './bindings/folder';
import { getPlatformInfo } from './bindings/platform';
import './styles/main.css';

async function start(): Promise<void> {
  forwardConsole();
  const loading = import('./app');
  // Settled here too, so that a failed call below leaves no rejection unheard.
  loading.catch(() => {});
  window.__PLATFORM__ = await getPlatformInfo();
  window.__DATA_LOCATION__ = await getDataLocation();
  (await loading).mountInterface('#window');
}

start().catch((error: unknown) =>
  console.error(
    `The interface could not start: ${error instanceof Error ? error.message : messageText(error)}`,
  ),
);
