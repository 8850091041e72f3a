// The banner above the workspace: one message and its action buttons, replaced as a whole.
import { errorText } from './texts.js';

/**
 * Shows `message` with one button per action (`label`, `run`). An action that fails replaces the
 * banner with its failure's text.
 */
export function showBanner(banner, kind, message, actions = []) {
  banner.className = `banner ${kind}`;
  const span = banner.ownerDocument.createElement('span');
  span.className = 'message';
  span.textContent = message;
  const buttons = actions.map(({ label, run }) => {
    const button = banner.ownerDocument.createElement('button');
    button.type = 'button';
    button.textContent = label;
    button.addEventListener('click', async () => {
      try {
        await run();
      } catch (error) {
        showBanner(banner, 'error', errorText(error));
      }
    });
    return button;
  });
  banner.replaceChildren(span, ...buttons);
  banner.hidden = false;
}

export function hideBanner(banner) {
  banner.hidden = true;
  banner.replaceChildren();
}
