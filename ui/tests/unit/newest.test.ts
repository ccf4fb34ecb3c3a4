import { describe, expect, it } from 'vitest';

import { latest, newest } from '../../src/newest';

// A question whose answer the test gives, in the order it chooses.
function questions() {
  const asked: { resolve: (value: string) => void; reject: (error: Error) => void }[] = [];
  const ask = (_question: string) =>
    new Promise<string>((resolve, reject) => asked.push({ resolve, reject }));
  return { asked, ask };
}

describe('newest', () => {
  it('drops an older answer that arrives after the newer one', async () => {
    const { asked, ask } = questions();
    const search = newest(ask);
    const older = search('a');
    const newer = search('ab');
    asked[1]!.resolve('ab');
    asked[0]!.resolve('a');
    await expect(newer).resolves.toBe('ab');
    await expect(older).resolves.toBeUndefined();
  });

  it('drops the failure of an older call and passes on the failure of the newest', async () => {
    const { asked, ask } = questions();
    const search = newest(ask);
    const older = search('a');
    const newer = search('ab');
    asked[0]!.reject(new Error('old refusal'));
    await expect(older).resolves.toBeUndefined();
    asked[1]!.reject(new Error('new refusal'));
    await expect(newer).rejects.toThrow('new refusal');
  });

  it('keeps an answer that came before the next call began', async () => {
    const { asked, ask } = questions();
    const search = newest(ask);
    const first = search('a');
    asked[0]!.resolve('a');
    await expect(first).resolves.toBe('a');
    const second = search('b');
    asked[1]!.resolve('b');
    await expect(second).resolves.toBe('b');
  });
});

describe('latest', () => {
  it('lets calls of one round count together until a reset drops them', () => {
    const rounds = latest();
    const first = rounds.join();
    const second = rounds.join();
    expect([first(), second()]).toEqual([true, true]);
    rounds.drop();
    expect([first(), second()]).toEqual([false, false]);
    const after = rounds.join();
    expect(after()).toBe(true);
    // A call that begins makes the round's earlier calls stale as well.
    const begun = rounds.begin();
    expect([after(), begun()]).toEqual([false, true]);
  });

  it('keeps no call current once the question is withdrawn', () => {
    const calls = latest();
    const current = calls.begin();
    calls.drop();
    expect(current()).toBe(false);
  });
});
