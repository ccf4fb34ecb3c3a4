// The Modrinth catalogue.
import { invoke } from './core';
import type { JsonObject } from './types';

/** `query` is left out for a search without one; `facets` is a JSON text. */
export const searchProjects = (params: {
  query?: string;
  facets: string;
  offset: number;
  limit: number;
}) => invoke<JsonObject>('plugin:modrinth|cmd_search_projects', { params });
export const getProject = (idOrSlug: string) =>
  invoke<JsonObject>('plugin:modrinth|cmd_get_project', { idOrSlug });
/** `loaders` and `game_versions` are JSON array texts. */
export const listProjectVersions = (
  idOrSlug: string,
  params: { loaders?: string; game_versions?: string },
) => invoke<JsonObject[]>('plugin:modrinth|cmd_list_project_versions', { idOrSlug, params });
export const getProjectTranslations = (projectIds: string[]) =>
  invoke<{ project_id: string; translated: string }[]>(
    'plugin:modrinth|cmd_get_project_translations',
    { projectIds },
  );
export const getTeamMembers = (teamId: string) =>
  invoke<JsonObject[]>('plugin:modrinth|cmd_get_team_members', { teamId });
