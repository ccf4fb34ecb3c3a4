// The interface itself, mounted once start-up has filled what the stores begin with: the message
// catalogue first (its language known, the setting's or else the system's, and that table
// loaded, so that the first paint is in it and no other language shows for a moment), then the
// stores, then the icon every component draws with.
import { createPinia } from 'pinia';
import { createApp } from 'vue';

import App from './App.vue';
import AppIcon from './components/AppIcon.vue';
import { getSystemLanguage } from './bindings/config';
import { i18n, showLanguage, startingLanguage } from './i18n';
import { initial } from './stores/initial';

export async function mountInterface(element: string): Promise<void> {
  await showLanguage(await startingLanguage(initial.config?.language, getSystemLanguage));
  createApp(App).use(i18n).use(createPinia()).component('AppIcon', AppIcon).mount(element);
}
