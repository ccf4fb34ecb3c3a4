// The built-in pictures of the game view and the instance dialogs, all drawn for the launcher.
import fabric from '../assets/loaders/fabric.svg';
import forge from '../assets/loaders/forge.svg';
import neoforge from '../assets/loaders/neoforge.svg';
import quilt from '../assets/loaders/quilt.svg';
import vanilla from '../assets/loaders/vanilla.svg';
import content from '../assets/placeholders/content.svg';
import mod from '../assets/placeholders/mod.svg';
import pack from '../assets/placeholders/pack.svg';
import world from '../assets/placeholders/world.svg';
import old from '../assets/versions/old.svg';
import release from '../assets/versions/release.svg';
import snapshot from '../assets/versions/snapshot.svg';
import type { CatalogueKind } from '../content/catalogue';

/** What a content item is, as far as its placeholder goes: a catalogue's kind or a world. */
export type PictureKind = CatalogueKind | 'world';
const placeholders: Record<PictureKind, string> = { mod, resourcepack: pack, pack, world };

/**
 * The picture of a content item without an icon of its own: its kind's (resource packs and
 * modpacks share one), or a plain picture when the kind is not known.
 */
export const placeholderPicture = (kind?: PictureKind) => (kind ? placeholders[kind] : content);

const loaders: Record<string, string> = { fabric, forge, neoforge, quilt, vanilla };

/** The picture of a mod loader ("Fabric", "Neoforge", ...), the plain game's without one. */
export const loaderPicture = (loader: string | null | undefined) =>
  loaders[(loader ?? 'vanilla').toLowerCase()] ?? vanilla;

/** The picture of a game version by its type: release, snapshot, or anything older. */
export const versionPicture = (type: string) =>
  type === 'release' ? release : type === 'snapshot' ? snapshot : old;
