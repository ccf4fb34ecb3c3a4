// The music folder.
import { invoke } from './core';
import type { MusicFile } from './types';

export const listMusicFiles = () => invoke<MusicFile[]>('plugin:music|cmd_list_music_files');
