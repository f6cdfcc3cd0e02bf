// Cutting user texts by the characters a reader sees: emoji, joined emoji
// sequences, flags and letters with combining marks are never split, with the
// platform's grapheme segmenter and with the code-point fallback alike.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { textChars, codePointClusters, firstChars, cutText } from '../../ui/model/text-cut.js';

const FIRE = '🔥';
const SCIENTIST = '👩‍🔬';
const E_ACUTE = 'e\u0301';
const HEART = '❤\ufe0f';

test('the characters of a text, as the segmenter and the fallback count them', () => {
  // [text, characters]
  const cases = [
    ['', []],
    ['Kiln 3', ['K', 'i', 'l', 'n', ' ', '3']],
    [`A ${FIRE}${FIRE}`, ['A', ' ', FIRE, FIRE]],
    [`R${E_ACUTE}sum${E_ACUTE}`, ['R', E_ACUTE, 's', 'u', 'm', E_ACUTE]],
    ['Ke\u0301\u0301\u0301x', ['K', 'e\u0301\u0301\u0301', 'x']],
    [`${SCIENTIST}${SCIENTIST}!`, [SCIENTIST, SCIENTIST, '!']],
    [`${HEART}ok`, [HEART, 'o', 'k']],
    ['Ωμέγα Ё', ['Ω', 'μ', 'έ', 'γ', 'α', ' ', 'Ё']],
  ];
  for (const [text, chars] of cases) {
    assert.deepEqual(textChars(text), chars, JSON.stringify(text));
    assert.deepEqual(codePointClusters(text), chars, `fallback ${JSON.stringify(text)}`);
  }
  // Flags are pairs of regional indicators: one character to the segmenter.
  assert.deepEqual(textChars('🇩🇪🇫🇷'), ['🇩🇪', '🇫🇷']);
  // A mark with nothing before it stands alone rather than vanishing.
  assert.deepEqual(codePointClusters('\u0301a'), ['\u0301', 'a']);
});

test('a text longer than the limit keeps its first limit − 1 characters and the mark', () => {
  // [text, limit, mark, result]
  const cases = [
    ['Fourteen chars', 14, '…', 'Fourteen chars'],
    ['Fifteen chars!!', 14, '…', 'Fifteen chars…'],
    // 16 characters in 20 UTF-16 units fit 18 whole
    [`Kiln A east ${FIRE.repeat(4)}`, 18, '…', `Kiln A east ${FIRE.repeat(4)}`],
    [`Kiln A east ${FIRE.repeat(4)}`, 14, '…', `Kiln A east ${FIRE}…`],
    [`Kiln 7 west – No${E_ACUTE}l side`, 18, '…', `Kiln 7 west – No${E_ACUTE}…`],
    [`Ofen ${SCIENTIST.repeat(8)}`, 10, '…', `Ofen ${SCIENTIST.repeat(4)}…`],
    ['A name of twenty-five ch', 20, '...', 'A name of twenty-fi...'],
    [`${FIRE.repeat(21)}`, 20, '...', `${FIRE.repeat(19)}...`],
    [42, 18, '…', '42'],
  ];
  for (const [text, max, mark, out] of cases) assert.equal(cutText(text, max, mark), out, `${text} / ${max}`);
  // The default mark is the ellipsis.
  assert.equal(cutText('Nineteen characters', 18), 'Nineteen characte…');
});

test('the first n characters of a text, for error texts and labels cut without a mark', () => {
  // [text, n, result]
  const cases = [
    ['North side', 4, 'Nort'],
    ['Top', 4, 'Top'],
    [`${FIRE}${FIRE}${FIRE}`, 2, `${FIRE}${FIRE}`],
    [`N${E_ACUTE}${E_ACUTE}rd`, 3, `N${E_ACUTE}${E_ACUTE}`],
    [`denied: /home/op/${SCIENTIST}${SCIENTIST}.pdf`, 19, `denied: /home/op/${SCIENTIST}${SCIENTIST}`],
    ['', 30, ''],
    ['abc', 0, ''],
  ];
  for (const [text, n, out] of cases) assert.equal(firstChars(text, n), out, `${text} / ${n}`);
});
