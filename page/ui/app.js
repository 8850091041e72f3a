// The page's entry module: starts the page in the user's language and shows
// the program's version.

import { invoke } from './host.js';
import { findElements } from './elements.js';
import { chooseLanguage, setLanguage, setPlatform, text, websiteHost } from './texts.js';

/** Replaces every bound text and accessible label under `root` with the current language's. */
function applyTexts(root) {
  for (const element of root.querySelectorAll('[data-text]')) element.textContent = text(element.dataset.text);
  for (const element of root.querySelectorAll('[data-label]')) {
    element.setAttribute('aria-label', text(element.dataset.label));
  }
}

const language = chooseLanguage(navigator.languages);
setLanguage(language);
document.documentElement.lang = language;
applyTexts(document);

setPlatform(await invoke('platform'));
const elements = findElements(document);

elements.version.textContent = text('version')(await invoke('version'));
elements.website.textContent = websiteHost;
elements.website.title = text('websiteTitle');
