// The interface itself, mounted once start-up has filled what the stores begin with: the message
// catalogue first, then the stores, then the icon every component draws with.
import { createPinia } from 'pinia';
import { createApp } from 'vue';

import App from './App.vue';
import AppIcon from './components/AppIcon.vue';
import { i18n } from './i18n';

export function mountInterface(element: string): void {
  createApp(App).use(i18n).use(createPinia()).component('AppIcon', AppIcon).mount(element);
}
