// The signatures list on the page: the section in step 2 drawn from the workflow's signatures
// record (signatures-list.js words it). The list is drawn again only when the record changes, so
// that an open disclosure or the focus survives the panel's other refreshes. Its buttons carry
// `data-action` ("show" or "extend") and their entry's `data-field`; the controller listens.
import { signaturesView } from './signatures-list.js';
import { text } from './texts.js';

const CHECK_ICONS = { good: '✓', warning: '!', bad: '✗', notChecked: '–' };

function element(document, tag, className, content) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (content !== undefined) made.textContent = content;
  return made;
}

function checkItem(document, check) {
  const item = element(document, 'li');
  item.dataset.status = check.status;
  item.dataset.check = check.id;
  const icon = element(document, 'span', 'check-icon', CHECK_ICONS[check.status]);
  icon.setAttribute('aria-hidden', 'true');
  const body = element(document, 'span', 'check-text');
  body.append(element(document, 'b', null, check.name), ` (${check.statusText}): ${check.sentence}`);
  item.append(icon, body);
  return item;
}

function entryItem(document, entry) {
  const item = element(document, 'li');
  item.dataset.status = entry.status;
  item.dataset.kind = entry.kind;
  item.dataset.field = entry.field;
  if (entry.level !== null) item.dataset.level = entry.level;

  const line = element(document, entry.place === null ? 'div' : 'button', 'signature-line');
  if (entry.place !== null) {
    line.type = 'button';
    line.dataset.action = 'show';
    line.title = entry.place;
  }
  const icon = element(document, 'span', 'verdict-icon', entry.icon);
  icon.setAttribute('aria-hidden', 'true');
  const words = element(document, 'span', 'signature-text');
  const verdict =
    entry.level === null || entry.level === 'legacy' ? entry.verdict : `${entry.verdict} · ${entry.level}`;
  words.append(
    element(document, 'span', 'who', entry.who),
    element(document, 'span', 'when', entry.when),
    element(document, 'span', 'verdict', verdict),
  );
  line.append(icon, words);

  const checks = element(document, 'details', 'checks');
  const list = element(document, 'ul', 'check-list');
  list.append(...entry.checks.map((check) => checkItem(document, check)));
  checks.append(element(document, 'summary', null, text('seeChecks')), list);
  item.append(line, checks);

  if (entry.offersLongTerm) {
    const extend = element(document, 'button', 'extend', text('addLongTerm'));
    extend.type = 'button';
    extend.dataset.action = 'extend';
    item.append(extend);
  }
  return item;
}

/** `elements` holds signaturesSection, signaturesStatus and signatures (the list). */
export function createSignaturesScreen({ document, elements }) {
  let drawn;

  return {
    /** Shows the state's signatures record, and the extension buttons as `busy` and `extending` allow. */
    update(state) {
      if (state.signatures !== drawn) {
        drawn = state.signatures;
        const view = signaturesView(state.signatures);
        elements.signaturesSection.hidden = !view.shown;
        elements.signaturesStatus.textContent = view.status;
        elements.signaturesStatus.hidden = view.status === '';
        elements.signatures.setAttribute('aria-busy', String(state.signatures?.status === 'checking'));
        elements.signatures.replaceChildren(...view.entries.map((entry) => entryItem(document, entry)));
      }
      for (const button of elements.signatures.querySelectorAll('button[data-action="extend"]')) {
        const field = button.closest('li').dataset.field;
        button.disabled = state.busy !== false;
        button.textContent = text(state.extending === field ? 'addingLongTerm' : 'addLongTerm');
      }
    },
  };
}
