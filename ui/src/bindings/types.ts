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

/** The whole settings record; the settings view (and the launcher) know its sections. */
export type Config = JsonObject;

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
  date: string | null;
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
  state: number;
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
