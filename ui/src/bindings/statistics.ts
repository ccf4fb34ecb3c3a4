// Play statistics.
import { invoke } from './core';
import type { ProfileKey, StatisticsEntry } from './types';

/** The launches made with one account. */
export const getStatisticsByProfile = (profile: ProfileKey) =>
  invoke<StatisticsEntry[]>('plugin:statistics|cmd_get_statistics_by_profile', { profile });
