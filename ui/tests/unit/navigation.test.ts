import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';

import { useNavigationStore } from '../../src/stores/navigation';

describe('navigation', () => {
  beforeEach(() => setActivePinia(createPinia()));

  it('records the page it leaves and goes back to it', () => {
    const navigation = useNavigationStore();
    navigation.navigate('settings');
    navigation.navigate('settings');
    expect(navigation.history).toEqual(['game']);
    navigation.back();
    expect(navigation.currentPage).toBe('game');
    navigation.back();
    expect(navigation.currentPage).toBe('game');
  });

  it('never records the launch page', () => {
    const navigation = useNavigationStore();
    navigation.navigate('accounts');
    navigation.navigate('launch');
    navigation.navigate('settings');
    expect(navigation.history).toEqual(['game', 'accounts']);
    navigation.back();
    expect(navigation.currentPage).toBe('accounts');
  });
});
