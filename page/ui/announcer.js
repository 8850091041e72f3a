// What assistive technology is told as the workflow moves on: the hint of the step at hand, a
// banner's message and the signed result, each once, when it changes.
//
// The messages go through one polite live region that stays in the page. WebKitGTK tells AT-SPI
// clients about a live region when an element comes into it, not when the text of one already
// there changes, so every message is a new paragraph. Messages given one after the other (the
// signed result, then a notice about it) must each arrive, so a new one is added after the last
// few rather than in their place.
const KEPT_MESSAGES = 3;

export function createAnnouncer(region) {
  let lastHint = null;

  function say(message) {
    const paragraph = region.ownerDocument.createElement('p');
    paragraph.textContent = message;
    region.append(paragraph);
    while (region.children.length > KEPT_MESSAGES) region.firstElementChild.remove();
  }

  return {
    /** A message that is news whenever it is shown, such as a banner's. */
    announce(message) {
      if (message) say(message);
    },
    /** The hint of the step at hand: told only when it reads differently from the last one. */
    hint(message) {
      if (message === lastHint) return;
      lastHint = message;
      if (message) say(message);
    },
  };
}
