// The plumbing every binding shares. The bindings themselves are one module per part of the
// launcher (`config`, `folder`, `instance`, ...), imported by name where they are used.
export * from './core';
export * from './console';
export * from './types';
export * from './tasks';
