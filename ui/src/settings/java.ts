// The Java installations the settings list: how a runtime is named and where it lies, and the
// list of paths the launcher must not use.

export interface JavaRuntime {
  path: string;
  java_home: string | null;
  major_version: number;
  version: string;
  vendor: string;
  arch: string;
  is_jdk: boolean;
  is_managed: boolean;
  is_valid: boolean;
}

const vendorNames: Readonly<Record<string, string>> = {
  oracle: 'Oracle',
  openjdk: 'OpenJDK',
  // The launcher names this vendor "open_jdk".
  open_jdk: 'OpenJDK',
  eclipse_adoptium: 'Eclipse Adoptium',
  microsoft: 'Microsoft',
  amazon_corretto: 'Amazon Corretto',
  azul_zulu: 'Azul Zulu',
  bellsoft_liberica: 'BellSoft Liberica',
  semeru: 'IBM Semeru',
  sap: 'SAP',
  dragonwell: 'Alibaba Dragonwell',
  unknown: 'Unknown',
};

export function vendorName(vendor: string): string {
  return Object.hasOwn(vendorNames, vendor) ? vendorNames[vendor]! : vendor;
}

/** The path as the user knows it, without the long-path prefix of Windows. */
export function shownPath(path: string): string {
  if (path.startsWith('\\\\?\\UNC\\')) return `\\\\${path.slice(8)}`;
  if (path.startsWith('\\\\?\\')) return path.slice(4);
  return path;
}

/** A new list of disabled paths with `path` allowed (`enabled`) or not. */
export function withRuntimeEnabled(
  disabled: readonly string[],
  path: string,
  enabled: boolean,
): string[] {
  const others = disabled.filter((entry) => entry !== path);
  return enabled ? others : [...others, path];
}
