// Plural forms for Russian and Polish: form 0 for none, then one, few and many as those languages
// count (a message with fewer than four forms has only one and many). Every other language uses
// the translation library's own rule.
export function slavicPlural(n: number, forms: number): number {
  if (n === 0) return 0;
  const teen = n > 10 && n < 20;
  const one = n % 10 === 1;
  if (forms < 4) return one && !teen ? 1 : 2;
  if (one && !teen) return 1;
  if (!teen && n % 10 >= 2 && n % 10 <= 4) return 2;
  return 3;
}
