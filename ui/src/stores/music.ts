import { defineStore } from 'pinia';
import { ref } from 'vue';

// The background music's state as far as other screens act on it: the launch view pauses it.
// The music player fills in the rest.
export const useMusicStore = defineStore('music', () => {
  const playing = ref(false);
  function pause(): void {
    playing.value = false;
  }
  return { playing, pause };
});
