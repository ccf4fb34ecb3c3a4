// Plural forms for Russian and Polish. A message with four forms has: none, one, few, many; with
// fewer it has none, one, many. Every other language uses the translation library's own rule.

/** Which form of a Russian message fits the count n: 21 and 101 take "one", 11–14 "many". */
export function russianPlural(n: number, forms: number): number {
  n = Math.abs(n);
  if (n === 0) return 0;
  const one = n % 10 === 1 && n % 100 !== 11;
  if (forms < 4) return one ? 1 : 2;
  if (one) return 1;
  return few(n) ? 2 : 3;
}

/** Which form of a Polish message fits the count n: only 1 itself takes "one"; 21 is "many". */
export function polishPlural(n: number, forms: number): number {
  n = Math.abs(n);
  if (n === 0) return 0;
  if (forms < 4) return n === 1 ? 1 : 2;
  if (n === 1) return 1;
  return few(n) ? 2 : 3;
}

// 2–4, 22–24, … but not 12–14, in both languages.
function few(n: number): boolean {
  const last = n % 10;
  const lastTwo = n % 100;
  return last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14);
}
