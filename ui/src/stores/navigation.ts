import { defineStore } from 'pinia';
import { ref } from 'vue';

export type Page = 'game' | 'settings' | 'launch' | 'accounts' | 'setup';

// Which page the main area shows, and the pages to go back to. The launch page is never
// recorded: going back from a page opened there returns to the page before it.
export const useNavigationStore = defineStore('navigation', () => {
  const currentPage = ref<Page>('game');
  const history = ref<Page[]>([]);

  function navigate(page: Page): void {
    if (page !== currentPage.value && currentPage.value !== 'launch') {
      history.value.push(currentPage.value);
    }
    currentPage.value = page;
  }

  function back(): void {
    const previous = history.value.pop();
    if (previous !== undefined) currentPage.value = previous;
  }

  return { currentPage, history, navigate, back };
});
