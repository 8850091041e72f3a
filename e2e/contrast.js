// Colour contrast as the page is drawn: every text against what lies behind it, and every
// control's edge against its surroundings, from the computed styles of the running page.

/** WCAG relative luminance of an sRGB colour given as three 0–255 components. */
export function relativeLuminance([r, g, b]) {
  const linear = (component) => {
    const value = component / 255;
    return value <= 0.04045 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

/** The WCAG contrast ratio of two opaque colours, from 1 to 21. */
export function contrastRatio(a, b) {
  const [light, dark] = [relativeLuminance(a), relativeLuminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

// Page code that composites colours down to opaque ones through every ancestor's background and
// opacity, and names elements for messages.
const colourHelpers = `
  const parse = (css) => {
    let match = /^rgba?\\(([^)]*)\\)$/.exec(css);
    if (match) {
      const [r, g, b, a = 1] = match[1].split(/[\\s,\\/]+/).filter(Boolean).map(Number);
      return [r, g, b, a];
    }
    match = /^color\\(srgb ([^)]*)\\)$/.exec(css);
    if (match) {
      const [r, g, b, a = 1] = match[1].split(/[\\s\\/]+/).filter(Boolean).map(Number);
      return [r * 255, g * 255, b * 255, a];
    }
    if (css === 'transparent') return [0, 0, 0, 0];
    throw new Error('unreadable colour ' + css);
  };
  const over = (top, bottom) => {
    const alpha = top[3];
    return [0, 1, 2].map((i) => top[i] * alpha + bottom[i] * (1 - alpha)).concat(1);
  };
  const mix = (a, b, share) => [0, 1, 2].map((i) => a[i] * share + b[i] * (1 - share)).concat(1);
  const chainOf = (element) => {
    const chain = [];
    for (let node = element; node; node = node.parentElement) chain.unshift(node);
    return chain;
  };
  // The colour seen through the chain of boxes, with the last box painting 'paint' on top.
  const seen = (chain, paint) => {
    const render = (index, base) => {
      const style = getComputedStyle(chain[index]);
      let inner = over(parse(style.backgroundColor), base);
      inner = index === chain.length - 1 ? (paint ? over(paint, inner) : inner) : render(index + 1, inner);
      return mix(inner, base, Number(style.opacity));
    };
    return render(0, [255, 255, 255, 1]);
  };
  const shown = (element) => {
    if (element.closest('[hidden], svg, canvas, option')) return false;
    const style = getComputedStyle(element);
    return element.getClientRects().length > 0 && style.visibility === 'visible';
  };
  const disabled = (element) => element.closest(':disabled') !== null;
  const describe = (element) =>
    element.tagName.toLowerCase() + (element.id ? '#' + element.id : '') +
    (element.classList.length ? '.' + [...element.classList].join('.') : '') +
    (element.closest('[id]') && !element.id ? ' in #' + element.closest('[id]').id : '');
`;

/**
 * A page function for `session.executeScript`: answers the colour pairs of everything shown.
 * Texts: each element that holds text of its own (or draws it with ::before), paired with the
 * background under it. Controls: each enabled control that draws an edge (a background or a
 * border of its own), the stronger of the two against the background around it. Disabled
 * controls are left out: their text and edges carry no contrast requirement.
 */
export const colourPairs = `${colourHelpers}
  const pairs = [];
  for (const element of document.body.querySelectorAll('*')) {
    if (!shown(element) || disabled(element)) continue;
    const ownText = [...element.childNodes].some((node) => node.nodeType === 3 && node.data.trim() !== '');
    const before = getComputedStyle(element, '::before').content;
    const drawsText = ownText || element.tagName === 'SELECT' || (before !== 'none' && before !== 'normal' && before !== '""');
    const chain = chainOf(element);
    if (drawsText) {
      const style = getComputedStyle(element);
      pairs.push({
        kind: 'text',
        element: describe(element),
        text: (element.tagName === 'SELECT' ? element.selectedOptions[0]?.textContent : element.textContent)?.trim().slice(0, 40) ?? '',
        size: parseFloat(style.fontSize),
        weight: Number(style.fontWeight),
        foreground: seen(chain, parse(style.color)),
        background: seen(chain, null),
      });
    }
    // A page sheet is the document itself, known by what is printed on it; its focus ring is
    // checked where the keyboard reaches it.
    const control =
      element.matches('button, select, input, summary, [tabindex]:not([tabindex="-1"])') &&
      !element.matches('.page');
    if (control) {
      const style = getComputedStyle(element);
      const around = seen(chain.slice(0, -1), null);
      const own = seen(chain, null);
      const edges = [own];
      if (parseFloat(style.borderTopWidth) > 0 && style.borderTopStyle !== 'none') {
        edges.push(seen(chain.slice(0, -1), parse(style.borderTopColor)));
      }
      if (parseFloat(style.outlineWidth) > 0 && style.outlineStyle !== 'none') {
        edges.push(seen(chain.slice(0, -1), parse(style.outlineColor)));
      }
      pairs.push({ kind: 'control', element: describe(element), edges, background: around });
    }
  }
  return pairs;`;

/**
 * A page function: the focused element's ring (its outline as drawn) and the colour around it,
 * where the ring is drawn.
 */
export const focusRing = `${colourHelpers}
  const element = document.activeElement;
  const style = getComputedStyle(element);
  const chain = chainOf(element);
  return {
    element: describe(element),
    name: element.getAttribute('aria-label') ?? element.textContent.trim().slice(0, 40),
    style: style.outlineStyle,
    width: parseFloat(style.outlineWidth),
    ring: seen(chain.slice(0, -1), parse(style.outlineColor)),
    background: seen(chain.slice(0, -1), null),
  };`;

/**
 * A pair's contrast and the least it needs: 4.5:1 for text (3:1 when large), 3:1 for a control's
 * edge. A control that draws no edge at all is known by its text alone: null.
 */
export function pairContrast(pair) {
  if (pair.kind === 'text') {
    const large = pair.size >= 24 || (pair.size >= 18.66 && pair.weight >= 700);
    return { ratio: contrastRatio(pair.foreground, pair.background), needed: large ? 3 : 4.5 };
  }
  const ratios = pair.edges.map((edge) => contrastRatio(edge, pair.background));
  if (!ratios.some((ratio) => ratio > 1.01)) return null;
  return { ratio: Math.max(...ratios), needed: 3 };
}

/** The pairs that fall short, each with its ratio to 2 decimals. */
export function contrastFailures(pairs) {
  return pairs
    .map((pair) => ({ pair, contrast: pairContrast(pair) }))
    .filter(({ contrast }) => contrast !== null && contrast.ratio < contrast.needed)
    .map(({ pair, contrast }) => ({ ...pair, ratio: Number(contrast.ratio.toFixed(2)) }));
}
