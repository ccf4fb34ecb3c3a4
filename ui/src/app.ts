// The interface itself: Vue, the stores and the root component, mounted once the page-wide
// values are there.
import { createPinia } from 'pinia';
import { createApp } from 'vue';

import App from './App.vue';
import AppIcon from './components/AppIcon.vue';

export function mountInterface(element: string): void {
  createApp(App).use(createPinia()).component('AppIcon', AppIcon).mount(element);
}
