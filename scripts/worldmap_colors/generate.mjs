// Makes the colour documents of the world map (src/worldmap/colors) from the master tables
// beside this script: blocks.txt (block colours, tints and per-state colours), biomes.txt
// (biome tints that do not follow from the climate) and legacy_blocks.txt (numeric block ids of
// worlds before block states). Block, property and biome names and the biomes' climate come
// from the minecraft-data package; every colour comes from the master tables or from the
// climate blend below. Run it through ./generate (see README.md).

import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const mcData = require('minecraft-data');

const here = path.dirname(fileURLToPath(import.meta.url));
const out = path.resolve(here, '../../src/worldmap/colors');

// Minimum DataVersion of each document; a document covers the worlds up to the next minimum.
const NUMBERED = [1451, 1901, 2200, 2504, 2681];
const NAMED = [2834, 3080, 3207, 3940, 4536, 4764, 4883, 4998];
const FIRST_NAMED = 2834;
const DRY_FOLIAGE_FROM = 3940;
const LEGACY_VERSION = '1.12.2';

const AIR = new Set(['air', 'cave_air', 'void_air']);
const TINT_MASK = { grass: 2, foliage: 4, water: 8, dry_foliage: 128 };

// Our climate blends: the colour at (temperature 0), (temperature 1, dry) and (temperature 1,
// wet); a biome's colour moves from the cold one towards the hot dry one with its temperature,
// then towards the hot wet one with its downfall scaled by the temperature.
const BLENDS = {
  grass: ['7da88f', 'c0b25a', '4fbf37'],
  foliage: ['5e9470', 'a7a33a', '2ea815'],
  dry_foliage: ['a18a6c', 'c29a5a', '8e7048'],
};
const DEFAULT_WATER = '3f76e4';

function fail(message) {
  console.error(`generate: ${message}`);
  process.exit(1);
}

function readTable(file) {
  return fs
    .readFileSync(path.join(here, file), 'utf8')
    .split('\n')
    .map((line) => line.replace(/#.*/, '').trim())
    .filter((line) => line !== '')
    .map((line) => line.split(/\s+/));
}

const isHex = (text) => /^[0-9a-f]{6}$/.test(text);

// blocks.txt: name, colour, tint ("-" for none), then per-state colours
// "prop=value[,prop=value]:colour[/tint]".
function readBlocks() {
  const blocks = new Map();
  for (const [name, color, tint = '-', ...variants] of readTable('blocks.txt')) {
    if (!isHex(color)) fail(`blocks.txt: bad colour for ${name}`);
    if (tint !== '-' && !(tint in TINT_MASK)) fail(`blocks.txt: bad tint for ${name}`);
    blocks.set(name, {
      color,
      tint,
      variants: variants.map((v) => {
        const [conditions, entry] = v.split(':');
        const [vcolor, vtint = '-'] = entry.split('/');
        if (!isHex(vcolor)) fail(`blocks.txt: bad state colour for ${name}`);
        return { when: conditions.split(',').map((c) => c.split('=')), color: vcolor, tint: vtint };
      }),
    });
  }
  return blocks;
}

// biomes.txt: name, grass, foliage, water, dry foliage ("-": from the climate or the default
// water), then an optional downfall for biomes whose data lacks one.
function readBiomes() {
  const biomes = new Map();
  for (const [name, grass, foliage, water, dry = '-', downfall] of readTable('biomes.txt')) {
    biomes.set(name, { grass, foliage, water, dry, downfall: downfall && Number(downfall) });
  }
  return biomes;
}

const blocks = readBlocks();
const biomeOverrides = readBiomes();

const releases = mcData.supportedVersions.pc
  .filter((v) => /^\d+\.\d+(\.\d+)?$/.test(v))
  .map((v) => ({ label: v, data: mcData(v) }))
  .filter(({ data: d }) => d && d.blocksArray && d.biomesArray && d.version.dataVersion)
  .map(({ label, data }) => Object.assign(data, { label }))
  .sort((a, b) => a.version.dataVersion - b.version.dataVersion);

// The releases a document is chosen for: those from its minimum up to the next document's. A
// document past every release the data package knows holds the newest release below its end, the
// closest version there is.
function releasesFor(min, next) {
  const inside = releases.filter((d) => d.version.dataVersion >= min && d.version.dataVersion < next);
  if (inside.length) return { releases: inside, closest: false };
  const below = releases.filter((d) => d.version.dataVersion < next).pop();
  if (!below) fail(`no release below DataVersion ${next}`);
  return { releases: [below], closest: true };
}

// Every block of `list`, by name, with each release's definition of it: a block renamed within a
// document's range is there under both names, and one whose states changed keeps all of them.
function blocksOf(list) {
  const byName = new Map();
  for (const d of list) {
    for (const block of d.blocksArray) {
      if (!byName.has(block.name)) byName.set(block.name, []);
      byName.get(block.name).push(block);
    }
  }
  return byName;
}

// Biomes by key (numeric id or name), the newest release's definition winning.
function biomesOf(list, key) {
  const byKey = new Map();
  for (const d of list) for (const b of d.biomesArray) byKey.set(key(b), b);
  return byKey;
}

// Releases whose worlds number their biomes: below the first names document.
const numberedEra = releases.filter((d) => d.version.dataVersion < FIRST_NAMED);

// Downfall by biome name from any release that gives it (newer data leaves it out).
const downfallByName = new Map();
for (const d of releases) {
  for (const b of d.biomesArray) if (b.rainfall !== undefined) downfallByName.set(b.name, b.rainfall);
}

const channels = (h) => [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16));
const toHex = (c) => c.map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');
const lerp = (a, b, t) => channels(a).map((v, i) => v + (channels(b)[i] - v) * t);

function blend(kind, temperature, downfall) {
  const t = Math.min(Math.max(temperature, 0), 1);
  const d = Math.min(Math.max(downfall, 0), 1) * t;
  const [cold, hotDry, hotWet] = BLENDS[kind];
  return toHex(lerp(toHex(lerp(cold, hotDry, t)), hotWet, d));
}

function biomeTint(biome, withDry) {
  const o = biomeOverrides.get(biome.name) ?? {};
  const downfall = downfallByName.get(biome.name) ?? o.downfall;
  const climate = (kind) => {
    if (downfall === undefined) fail(`no downfall for biome ${biome.name}; add one to biomes.txt`);
    return blend(kind, biome.temperature, downfall);
  };
  const pick = (value, kind) => (value && value !== '-' ? value : climate(kind));
  const tint = [
    pick(o.grass, 'grass'),
    pick(o.foliage, 'foliage'),
    o.water && o.water !== '-' ? o.water : DEFAULT_WATER,
  ];
  if (withDry) tint.push(pick(o.dry, 'dry_foliage'));
  return tint;
}

function colorEntry(color, tint) {
  return tint === '-' ? color : { color, properties: TINT_MASK[tint] };
}

// Values of a block's property as the world stores them.
function valuesOf(state) {
  if (state.type === 'bool') return ['true', 'false'];
  if (state.values) return state.values.map(String);
  return Array.from({ length: state.num_values }, (_, i) => String(i));
}

function stateBits(definitions) {
  const values = new Map();
  for (const block of definitions) {
    for (const state of block.states ?? []) {
      const known = values.get(state.name) ?? [];
      for (const v of valuesOf(state)) if (!known.includes(v)) known.push(v);
      values.set(state.name, known);
    }
  }
  const states = {};
  let bit = 0;
  for (const name of [...values.keys()].sort()) {
    const known = values.get(name);
    if (known.every((v) => /^\d+$/.test(v))) known.sort((a, b) => a - b);
    states[name] = Object.fromEntries(known.map((v) => [v, bit++]));
  }
  return states;
}

// The state key of a set of bits: base64 of the bit set, bit n in byte n / 8 at bit n mod 8.
function stateKey(bits) {
  const bytes = Buffer.alloc(Math.floor(Math.max(...bits) / 8) + 1);
  for (const b of bits) bytes[b >> 3] |= 1 << (b & 7);
  return bytes.toString('base64').replace(/=+$/, '');
}

function combosOf(block) {
  let combos = [[]];
  for (const state of block.states ?? []) {
    combos = combos.flatMap((c) => valuesOf(state).map((v) => [...c, [state.name, v]]));
    if (combos.length > 4096) fail(`too many states for per-state colours of ${block.name}`);
  }
  return combos;
}

function perStateEntry(definitions, master, states) {
  const combos = definitions.flatMap(combosOf);
  const keyed = {};
  for (const combo of combos) {
    const props = Object.fromEntries(combo);
    const variant = master.variants.find((v) => v.when.every(([k, val]) => props[k] === val));
    if (!variant) continue;
    keyed[stateKey(combo.map(([k, v]) => states[k][v]))] = colorEntry(variant.color, variant.tint);
  }
  const fallback = colorEntry(master.color, master.tint);
  return Object.keys(keyed).length ? { states: keyed, default: fallback } : fallback;
}

function colourDocument(min, next, numbered) {
  const chosen = releasesFor(min, next);
  const byName = blocksOf(chosen.releases);
  const states = stateBits([...byName.values()].flat());
  const colors = {};
  const missing = [];
  for (const name of [...byName.keys()].sort()) {
    if (AIR.has(name)) continue;
    const master = blocks.get(name);
    if (!master) {
      missing.push(name);
      continue;
    }
    colors[`minecraft:${name}`] = master.variants.length
      ? perStateEntry(byName.get(name), master, states)
      : colorEntry(master.color, master.tint);
  }
  const names = chosen.releases.map((d) => d.label).join(', ');
  if (missing.length) fail(`blocks.txt lacks ${missing.join(' ')} (${names})`);
  // Numeric biome ids kept their meaning through the whole numbered era, so every numbered
  // table knows them all: a chunk never reads white for an id its world's own release lacked.
  const biomes = numbered
    ? [...biomesOf(numberedEra, (b) => b.id).values()].sort((a, b) => a.id - b.id)
    : [...biomesOf(chosen.releases, (b) => b.name).values()].sort((a, b) => (a.name < b.name ? -1 : 1));
  const tints = {};
  for (const biome of biomes) {
    tints[numbered ? String(biome.id) : `minecraft:${biome.name}`] = biomeTint(biome, min >= DRY_FOLIAGE_FROM);
  }
  const text = JSON.stringify({ states, colors, tints }, null, 1) + '\n';
  return { names, closest: chosen.closest, text, counts: [Object.keys(colors).length, Object.keys(states).length, biomes.length] };
}

function write(name, text) {
  fs.writeFileSync(path.join(out, name), text);
}

function legacyTables() {
  const data = mcData(LEGACY_VERSION);
  const ids = new Set(data.blocksArray.map((b) => b.id));
  const rows = [];
  for (const [id, name, mask, ...entries] of readTable('legacy_blocks.txt')) {
    if (!ids.has(Number(id))) fail(`legacy_blocks.txt: no block ${id} (${name})`);
    for (let value = 0; value < 16; ++value) {
      const entry = entries[value & Number(mask)] ?? entries[0];
      const color = isHex(entry) ? entry : blocks.get(entry)?.color;
      if (!color) fail(`legacy_blocks.txt: ${name} names ${entry}, which blocks.txt lacks`);
      rows.push(`${id};${value};${color}`);
    }
  }
  const biomeRows = [...biomesOf(numberedEra, (b) => b.id).values()]
    .sort((a, b) => a.id - b.id)
    .map((b) => [b.id, ...biomeTint(b, false)].join(';'));
  write('colors.csv', rows.join('\n') + '\n');
  write('biome_colors.csv', biomeRows.join('\n') + '\n');
}

const documents = [
  ...NUMBERED.map((min, i) => ({ min, next: NUMBERED[i + 1] ?? FIRST_NAMED, numbered: true })),
  ...NAMED.map((min, i) => ({ min, next: NAMED[i + 1] ?? Infinity, numbered: false })),
];
for (const { min, next, numbered } of documents) {
  const { names, closest, text, counts } = colourDocument(min, next, numbered);
  const name = `${numbered ? 'numbered' : 'named'}-${min}.json`;
  write(name, text);
  const source = closest ? `closest release ${names}` : names;
  console.log(`${name}: ${source}; ${text.length} bytes; ${counts.join(', ')} blocks, properties, biomes`);
}
legacyTables();
