// The records the page exchanges with the launcher, as far as the page reads them. Records the
// page only passes back (the settings, an instance's configuration) stay open: the launcher owns
// their shape.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type JsonObject = { [key: string]: Json };

/** `{"Semantic": [major, minor, patch]}`, `{"Rolling": …}`, `{"Custom": …}` or "Unknown". */
export type OsVersion = { [form: string]: Json } | string;

export interface PlatformInfo {
  arch: 'X86' | 'X64' | 'Mips' | 'PowerPC' | 'PowerPC64' | 'Arm' | 'Aarch64' | 'Unknown';
  os_type: string;
  os_family: 'Windows' | 'Linux' | 'Macos' | string;
  os_version: OsVersion;
  edition: string | null;
}

export interface DataLocation {
  root: string;
  accounts: string;
  authlib_injector: string;
  instances: string;
  cache: string;
  logs: string;
  resources: string;
  music: string;
  runtime: string;
  temp: string;
  config: string;
}

export interface AppearanceConfig {
  palette_follow_system: boolean;
  /** "Latte", "Frappe", "Macchiato" or "Mocha". */
  palette: string;
  background_camera_move: boolean;
  background_parallax: boolean;
  /** The stored picture's name in the data folder, or null. */
  background_image: string | null;
  /** Percent, 0 to 100. */
  background_darkness: number;
}

export interface AccessibilityConfig {
  release_reminder: boolean;
  snapshot_reminder: boolean;
  change_game_language: boolean;
  disable_animations: boolean;
  high_contrast_mode: boolean;
}

export interface MusicConfig {
  enabled: boolean;
  resume_on_startup: boolean;
  show_visualizer: boolean;
  pause_on_launch: boolean;
  main_volumn: number;
  main_volumn_background: number;
}

/**
 * The whole settings record. The sections the launch and download settings hold are passed back
 * as they came; the views that edit them know their keys.
 */
export interface Config {
  auto_update: boolean;
  current_account: Json;
  appearance: AppearanceConfig;
  accessibility: AccessibilityConfig;
  /** A language code, or null to follow the system's language. */
  language: string | null;
  update_channel: UpdateChannel;
  disabled_java_runtime: string[];
  prefer_mojang_java: boolean;
  launch: JsonObject;
  download: JsonObject;
  music: MusicConfig;
}

export type ModLoaderType = 'Fabric' | 'Quilt' | 'Forge' | 'Neoforge';

export interface InstanceConfig {
  name: string;
  runtime: {
    minecraft: string;
    mod_loader_type: ModLoaderType | null;
    mod_loader_version: string | null;
  };
  [key: string]: Json;
}

export interface Instance {
  config: InstanceConfig;
  installed: boolean;
  id: string;
  /** Milliseconds since the Unix epoch. */
  last_played: number | null;
  has_background: boolean;
}

export type InstanceSortBy = 'Name' | 'Version' | 'Playtime' | 'LastPlayed';

export type ProfileKey = { Microsoft: string } | { Offline: string } | { Yggdrasil: string };

export interface StatisticsEntry {
  profile: ProfileKey;
  instance_id: string;
  launch_at_unix_secs: number;
}

export type MicrosoftSkin = {
  id: string;
  state: string;
  textureKey: string;
  url: string;
  variant: string;
};

export type MicrosoftCape = { alias: string; id: string; state: string; url: string };

/** A Microsoft account as stored: its tokens (sealed), their end and the game profile. */
export type MicrosoftAccount = {
  refresh_token: string;
  minecraft_access_token: string;
  /** Unix seconds. */
  expires_at: number;
  profile: { profile_name: string; uuid: string; skins: MicrosoftSkin[]; capes: MicrosoftCape[] };
};

/** One property of a game profile as the authentication server sent it ("textures", ...). */
export type ProfileProperty = { name: string; value: string; signature: string | null };

/** A game profile of an authentication server; `properties` null when the server sent none. */
export type YggdrasilProfile = { id: string; name: string; properties: ProfileProperty[] | null };

/** An authentication-server account as stored. */
export type YggdrasilAccount = {
  api_root: string;
  username: string;
  access_token: string;
  client_token: string;
  identifier: string;
  profile: YggdrasilProfile;
  /** "SKIN", "CAPE": the pictures as data URLs. */
  textures: { [name: string]: { url: string; metadata: { [key: string]: string } | null } };
  /** Milliseconds since the Unix epoch. */
  added_at: number;
};

/** What an authentication server says of itself; `meta` member by member as sent. */
export type YggdrasilServerInfo = {
  meta: JsonObject;
  skinDomains: string[];
  signaturePublickey: string;
};

/** A password sign-in's answer: the tokens and the profiles, the available ones sorted by name. */
export type YggdrasilSignIn = {
  accessToken: string;
  clientToken: string;
  availableProfiles: YggdrasilProfile[];
  selectedProfile: YggdrasilProfile | null;
};

export interface AccountLists {
  microsoft: JsonObject[];
  offline: JsonObject[];
  yggdrasil: JsonObject[];
}

export type Checksum = { Sha1: string } | { Sha256: string } | { Sha512: string } | 'None';

export interface DownloadTask {
  url: string;
  file: string;
  size_bytes: number | null;
  checksum: Checksum;
  task_type: string;
}

export interface DownloadState {
  completedTasks: number;
  totalTasks: number;
  completedBytes: number;
  totalBytes: number;
  phase: 'VerifyExistingFiles' | 'DownloadFiles' | string;
  speed: number;
}

/** A progress record of the long jobs: a step and, for some steps, its progress. */
export interface JobEvent<Job extends string = string, Progress = Json> {
  job: Job;
  progress?: Progress | null;
}

export interface ModLoaderProgress {
  phase: string;
  detail: Json;
}

export type InstallEvent =
  | JobEvent<'Prepare'>
  | JobEvent<'InstallGame' | 'InstallJava', DownloadState>
  | JobEvent<'InstallModLoader', ModLoaderProgress>;
export type LaunchEvent = JobEvent<string, DownloadState | Json>;
export type LoginEvent = JobEvent<string, Json>;

export interface UpdateInfo {
  version: string;
  // The release date in Unix seconds.
  date: number | null;
  notes: string | null;
  downloadUrl: string;
}

export type UpdateProgress =
  | { phase: 'checking' }
  | { phase: 'downloading'; downloaded: number; total: number | null }
  | { phase: 'downloaded' }
  | { phase: 'installing' };

export type UpdateChannel = 'stable' | 'beta' | 'nightly';

export interface SessionState {
  version: number;
  /** The state's name, as `sessionStates` lists them ("host-ok"). */
  state: string;
  room_code: string | null;
  detail: JsonObject | null;
}

export interface SessionEvent {
  sequence: number;
  type: number;
  payload: Json;
}

export interface MusicFile {
  name: string;
  path: string;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface DialogOptions {
  title?: string;
  filters?: FileFilter[];
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  canCreateDirectories?: boolean;
}
