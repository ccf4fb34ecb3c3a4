// The interface itself, mounted once start-up has filled what the stores begin with: the message
// catalogue first (with the chosen language's table loaded, so the first paint is in it), then
// the stores, then the icon every component draws with.
import { createPinia } from 'pinia';
import { createApp } from 'vue';

import App from './App.vue';
import AppIcon from './components/AppIcon.vue';
import { i18n, showLanguage } from './i18n';
import { initial } from './stores/initial';

export async function mountInterface(element: string): Promise<void> {
  if (initial.config?.language) await showLanguage(initial.config.language);
  createApp(App).use(i18n).use(createPinia()).component('AppIcon', AppIcon).mount(element);
}
