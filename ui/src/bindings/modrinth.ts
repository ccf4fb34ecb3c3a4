// The Modrinth catalogue.
import { invoke } from './core';

/** One result of a project search. */
export interface ModrinthHit {
  project_id: string;
  project_type?: string;
  slug?: string;
  title?: string;
  author?: string;
  description?: string;
  icon_url?: string | null;
  categories?: string[];
  display_categories?: string[];
}

/**
 * What a search or a project lookup answers. The catalogue's error replies (an error status with
 * a JSON body, `error` and `description`) reach the page as answers too.
 */
export interface ModrinthErrorReply {
  error?: string;
  description?: string;
}

export interface ModrinthSearchAnswer extends ModrinthErrorReply {
  hits?: ModrinthHit[];
  total_hits?: number;
}

export interface ModrinthGalleryImage {
  url?: string;
  title?: string | null;
}

export interface ModrinthProject extends ModrinthErrorReply {
  id?: string;
  title?: string;
  body?: string;
  icon_url?: string | null;
  source_url?: string | null;
  downloads?: number;
  followers?: number;
  gallery?: ModrinthGalleryImage[];
}

export interface ModrinthFile {
  url?: string;
  filename?: string;
  size?: number;
  primary?: boolean;
  hashes?: { sha512?: string; sha1?: string };
}

/** One version of a project, with its files. */
export interface ModrinthVersion {
  id?: string;
  version_number?: string;
  game_versions?: string[];
  loaders?: string[];
  files?: ModrinthFile[];
}

export interface ModrinthTeamMember {
  team_id?: string;
  role?: string;
  user?: { id?: string; username?: string; avatar_url?: string | null };
}

/** `query` is left out for a search without one; `facets`, when given, is a JSON text. */
export const searchProjects = (params: {
  query?: string;
  facets?: string;
  offset: number;
  limit: number;
}) => invoke<ModrinthSearchAnswer>('plugin:modrinth|cmd_search_projects', { params });
export const getProject = (idOrSlug: string) =>
  invoke<ModrinthProject>('plugin:modrinth|cmd_get_project', { idOrSlug });
/** `loaders` and `game_versions` are JSON array texts. */
export const listProjectVersions = (
  idOrSlug: string,
  params: { loaders?: string; game_versions?: string },
) => invoke<ModrinthVersion[]>('plugin:modrinth|cmd_list_project_versions', { idOrSlug, params });
export const getProjectTranslations = (projectIds: string[]) =>
  invoke<{ project_id: string; translated: string }[]>(
    'plugin:modrinth|cmd_get_project_translations',
    { projectIds },
  );
export const getTeamMembers = (teamId: string) =>
  invoke<ModrinthTeamMember[]>('plugin:modrinth|cmd_get_team_members', { teamId });
