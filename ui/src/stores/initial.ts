// What start-up fetched before the interface mounts: the stores begin with these values.
import type { AccountLists, Config, Instance, InstanceSortBy } from '../bindings/types';

export const initial: {
  instances: Instance[];
  sortBy: InstanceSortBy;
  config: Config | null;
  accounts: AccountLists;
} = {
  instances: [],
  sortBy: 'Playtime',
  config: null,
  accounts: { microsoft: [], offline: [], yggdrasil: [] },
};
