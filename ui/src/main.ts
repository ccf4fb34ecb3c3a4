// The page's start: console output reaches the launcher's log, the platform and the data
// folders become page-wide values, then the interface mounts. When a step fails the page stays
// empty and the reason is on the console.
import { createPinia } from 'pinia';
import { createApp } from 'vue';

import App from './App.vue';
import { forwardConsole } from './bindings/console';
import { getDataLocation } from './bindings/folder';
import { getPlatformInfo } from './bindings/platform';
import AppIcon from './components/AppIcon.vue';
import './styles/main.css';

async function start(): Promise<void> {
  forwardConsole();
  window.__PLATFORM__ = await getPlatformInfo();
  window.__DATA_LOCATION__ = await getDataLocation();
  createApp(App).use(createPinia()).component('AppIcon', AppIcon).mount('#window');
}

start().catch((error: unknown) => console.error('The interface could not start', error));
