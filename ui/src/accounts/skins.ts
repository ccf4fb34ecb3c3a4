// Skins and capes: the built-in default skins, the one an account without a skin wears, the
// pictures an account's records name, and the faces drawn from a skin.
import type { Json, JsonObject } from '../bindings/types';
import { uuidHalves } from './uuid';

export type ModelType = 'slim' | 'wide';
export interface DefaultSkin {
  textureName: string;
  modelType: ModelType;
  url: string;
}

const names = ['alex', 'ari', 'efe', 'kai', 'makena', 'noor', 'steve', 'sunny', 'zuri'];
const pictures = import.meta.glob<string>('../assets/skins/*.png', {
  eager: true,
  query: '?url',
  import: 'default',
});

/** The 18 default skins: the nine characters with slim arms, then with wide arms. */
export const defaultSkins: DefaultSkin[] = (['slim', 'wide'] as const).flatMap((modelType) =>
  names.map((textureName) => ({
    textureName,
    modelType,
    url: pictures[`../assets/skins/${modelType}-${textureName}.png`] ?? '',
  })),
);

/**
 * The default skin of a UUID: the 32-bit hash of the UUID (the xor of its four 32-bit words, as a
 * signed number) taken modulo 18, never negative. Throws "Failed to parse uuid" for other text.
 */
export function defaultSkinForUuid(uuid: string): DefaultSkin {
  const [hi, lo] = uuidHalves(uuid);
  const x = hi ^ lo;
  const hash = Number(BigInt.asIntN(32, (x >> 32n) ^ (x & 0xffffffffn)));
  return defaultSkins[((hash % 18) + 18) % 18]!;
}

/** A cape picture is drawn only at twice as wide as high (within 0.01) and 64 pixels a step. */
export function capeAccepted(width: number, height: number): boolean {
  return height > 0 && Math.abs(width / height - 2) <= 0.01 && width % 64 === 0;
}

function object(value: Json | undefined): JsonObject | null {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : null;
}

/** The picture URL of one texture ("SKIN", "CAPE") in a profile's "textures" property. */
function textureFromProfile(profile: Json | undefined, name: string): string | null {
  try {
    const properties = object(profile)?.properties;
    if (!Array.isArray(properties)) return null;
    const property = properties.map(object).find((p) => p?.name === 'textures');
    if (typeof property?.value !== 'string') return null;
    const bytes = Uint8Array.from(atob(property.value), (c) => c.charCodeAt(0));
    const document = object(JSON.parse(new TextDecoder().decode(bytes)));
    const texture = object(object(document?.textures)?.[name]);
    return typeof texture?.url === 'string' ? texture.url : null;
  } catch {
    return null;
  }
}

export const skinUrlFromProfile = (profile: Json | undefined) =>
  textureFromProfile(profile, 'SKIN');
export const capeUrlFromProfile = (profile: Json | undefined) =>
  textureFromProfile(profile, 'CAPE');

/** Loads a picture; resolves null when it cannot be loaded. */
export function loadPicture(url: string): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve(image.naturalWidth > 0 ? image : null);
    image.onerror = () => resolve(null);
    image.src = url;
  });
}

/**
 * The face of a skin as a PNG data URL of size by size pixels: the face square inside a margin
 * of a eighteenth, the hat square over the whole picture. Empty when the skin cannot be loaded.
 */
export async function renderSkinFace(url: string, size: number): Promise<string> {
  const image = await loadPicture(url);
  if (!image) return '';
  const s = image.naturalWidth / 64;
  const m = Math.round(size / 18);
  const canvas = document.createElement('canvas');
  canvas.width = size;
  canvas.height = size;
  const context = canvas.getContext('2d');
  if (!context) return '';
  context.imageSmoothingEnabled = false;
  context.drawImage(image, 8 * s, 8 * s, 8 * s, 8 * s, m, m, size - 2 * m, size - 2 * m);
  context.drawImage(image, 40 * s, 8 * s, 8 * s, 8 * s, 0, 0, size, size);
  return canvas.toDataURL('image/png');
}
