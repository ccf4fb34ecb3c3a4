/// <reference types="vite/client" />
import type { DataLocation, PlatformInfo } from './bindings/types';

declare global {
  /** The project's source repository and issue form, settings of the build. */
  const __BRASK_SOURCE_URL__: string;
  const __BRASK_ISSUES_URL__: string;

  interface Window {
    /** The platform the launcher runs on, fetched once while the page starts. */
    __PLATFORM__?: PlatformInfo;
    /** The launcher's data folders, fetched once while the page starts. */
    __DATA_LOCATION__?: DataLocation;
  }
}

declare module '*.vue' {
  import type { DefineComponent } from 'vue';
  const component: DefineComponent<object, object, unknown>;
  export default component;
}
