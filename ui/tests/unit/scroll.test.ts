import { describe, expect, it } from 'vitest';

import { thumbGeometry } from '../../src/components/scroll';

describe('the scroll bar thumb', () => {
  it('is hidden when the content fits', () => {
    expect(thumbGeometry(400, 400, 384, 0)).toBeNull();
    expect(thumbGeometry(400, 120, 384, 0)).toBeNull();
  });

  it('is as long as the visible share, at least 32 px, and follows the position', () => {
    expect(thumbGeometry(400, 800, 384, 0)).toEqual({ length: 192, offset: 0 });
    expect(thumbGeometry(400, 800, 384, 400)).toEqual({ length: 192, offset: 192 });
    // Very long content: the thumb keeps its least length and still reaches the end.
    expect(thumbGeometry(400, 400_000, 384, 399_600)).toEqual({ length: 32, offset: 352 });
    // Positions beyond either end (a smooth scroller overshoots) stay on the track.
    expect(thumbGeometry(400, 800, 384, -50)!.offset).toBe(0);
    expect(thumbGeometry(400, 800, 384, 900)!.offset).toBe(192);
    // A track with no room left keeps the thumb at its start.
    expect(thumbGeometry(400, 500, 20, 100)).toEqual({ length: 32, offset: 0 });
  });
});
