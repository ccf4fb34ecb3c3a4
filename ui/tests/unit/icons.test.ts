import { describe, expect, it } from 'vitest';

import { icons } from '../../src/components/icons';

const names =
  'about accessibility add-circle add aperture-outline apps-outline arrow-back-outline ' +
  'arrow-down-tray badge-check bell branch build chatbox-ellipses-outline checkmark-outline ' +
  'chevron-back chevron-down chevron-forward chevron-up circle-up cloud-download ' +
  'cloud-offline-outline code-slash-outline contrast copy-outline corner-down-left ' +
  'create-outline document-text download earth enter expand-2 expand extension-puzzle eye-off ' +
  'file-tray-full-outline flag folder font gamepad github globe heart-outline heart house icons ' +
  'image images-outline issue java language link list lock logo-microsoft minecraft minus moon ' +
  'music-folder musical-notes package palette pause-circle-outline pause person-circle-outline ' +
  'play-circle-outline play-skip-back play-skip-forward play refresh repeat resize save search ' +
  'server settings share-social-outline shuffle speedometer star-outline star tag time trash ' +
  'user-add warning xmark';

describe('the icons', () => {
  it('draw every name the interface uses, each as one SVG', () => {
    const wanted = names.split(' ');
    expect(Object.keys(icons).sort()).toEqual([...wanted].sort());
    for (const name of wanted) expect(icons[name], name).toMatch(/<svg[\s\S]*<\/svg>\s*$/);
  });
});
