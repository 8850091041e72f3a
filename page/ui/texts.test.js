import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';

import './testing/build-settings.js';
import {
  certificateDetails,
  certificateLabel,
  certificateLine,
  chooseLanguage,
  errorText,
  formatDate,
  pageRangeText,
  platformText,
  setLanguage,
  setPlatform,
  shortcutLabel,
  text,
  textTables,
} from './texts.js';

// The module keeps one current language and platform for the whole page;
// every test starts from the state the page starts in.
afterEach(() => {
  setLanguage('es');
  setPlatform('other');
});

function kindOf(entry) {
  if (typeof entry === 'string') return 'text';
  if (typeof entry === 'function') return `builder/${entry.length}`;
  return `variants/${Object.keys(entry).sort().join(',')}`;
}

// The keys the page asks for: bound in the markup with data-text or data-label, and named in a
// text('…') call of the interface's modules (both names of a text(condition ? '…' : '…')).
function keysInUse() {
  const folder = new URL('./', import.meta.url);
  const markup = readFileSync(new URL('../index.html', folder), 'utf8');
  const bound = [...markup.matchAll(/\bdata-(?:text|label)="([^"]*)"/g)].map(([, key]) => key);
  const called = [];
  for (const file of readdirSync(folder).filter((name) => name.endsWith('.js') && !name.endsWith('.test.js'))) {
    const source = readFileSync(new URL(file, folder), 'utf8');
    for (const [, argument] of source.matchAll(/\btext\(([^()]*)\)/g)) {
      for (const [, key] of argument.matchAll(/'([^']*)'/g)) called.push(`${file}: ${key}`);
    }
  }
  return { bound, called };
}

describe('text tables', () => {
  test('both languages have the same keys with the same kinds', () => {
    const { es, en } = textTables;
    assert.deepEqual(Object.keys(en).sort(), Object.keys(es).sort());
    for (const key of Object.keys(es)) assert.equal(kindOf(en[key]), kindOf(es[key]), key);
  });

  test('every key the markup binds and the modules ask for is in both languages', () => {
    const { bound, called } = keysInUse();
    assert.ok(bound.length > 0 && called.length > 0, 'the markup and the modules name keys');
    const missing = [...bound.map((key) => `index.html: ${key}`), ...called].filter((use) => {
      const key = use.slice(use.indexOf(': ') + 2);
      return !Object.values(textTables).every((table) => Object.hasOwn(table, key));
    });
    assert.deepEqual(missing, []);
  });

  test('every set of platform variants has an "other" variant', () => {
    for (const [code, table] of Object.entries(textTables)) {
      for (const [key, entry] of Object.entries(table)) {
        if (typeof entry === 'object') assert.ok(Object.hasOwn(entry, 'other'), `${code} ${key}`);
      }
    }
  });

  test('unknown keys and inherited property names are not texts', () => {
    for (const key of ['nope', 'toString', '__proto__']) {
      assert.throws(() => text(key), { message: `no text ${JSON.stringify(key)}` });
    }
  });

  test('unknown language codes are refused and keep the current table', () => {
    setLanguage('en');
    for (const code of ['fr', 'ES', 'constructor']) {
      assert.throws(() => setLanguage(code), { message: `no strings for language ${JSON.stringify(code)}` });
    }
    assert.equal(text('locale'), 'en-GB');
  });

  test('the page starts with the Spanish table', async () => {
    const fresh = await import(`./texts.js?fresh=${Date.now()}`);
    assert.equal(fresh.text('locale'), 'es-ES');
  });
});

describe('chooseLanguage', () => {
  const cases = [
    [['es-MX'], 'es'],
    [['ES_es'], 'es'],
    [['es'], 'es'],
    [['ca-ES'], 'en'],
    [['pt-BR'], 'en'],
    [['pt-BR', 'es'], 'en'],
    [['en-US', 'es-ES'], 'en'],
    [['esperanto'], 'en'],
  ];
  for (const [preferred, expected] of cases) {
    test(`${JSON.stringify(preferred)} gives ${expected}`, () => {
      assert.equal(chooseLanguage(preferred), expected);
    });
  }

  test('fails without a usable first entry, naming the whole list', () => {
    assert.throws(() => chooseLanguage([]), { message: 'no preferred language in []' });
    assert.throws(() => chooseLanguage(['', 'es']), { message: 'no preferred language in ["","es"]' });
  });
});

describe('builders', () => {
  test('noCertificates mentions unusable certificates only when there are some', () => {
    assert.equal(text('noCertificates')(0), 'No hay certificados para firmar documentos en este ordenador.');
    assert.equal(
      text('noCertificates')(2),
      'No hay certificados para firmar documentos en este ordenador (hay 2 que no sirven para firmar documentos).',
    );
    setLanguage('en');
    assert.equal(text('noCertificates')(0), 'There are no certificates for signing documents on this computer.');
    assert.equal(
      text('noCertificates')(1),
      'There are no certificates for signing documents on this computer (1 cannot sign documents).',
    );
  });

  test('signedBy returns the texts before and after the file name', () => {
    assert.deepEqual(text('signedBy')('Ana Ruiz'), ['Firmado por Ana Ruiz y guardado como «', '».']);
    setLanguage('en');
    assert.deepEqual(text('signedBy')('Ana Ruiz'), ['Signed by Ana Ruiz and saved as “', '”.']);
  });

  test('reasons take an error’s message or any other value as text', () => {
    assert.equal(text('cannotSign')(new Error('key not found')), 'No se ha podido firmar: key not found');
    assert.equal(text('cannotOpenPdf')('no xref'), 'No se ha podido abrir el PDF: no xref');
    assert.equal(text('cannotReadCertificates')(404), 'No se han podido leer los certificados: 404');
    assert.equal(errorText(new TypeError('bad')), 'bad');
  });

  test('the website host name is written into the texts that name it', () => {
    assert.equal(text('websiteTitle'), 'Abrir vellumark.app en el navegador');
    setLanguage('en');
    assert.equal(
      text('newVersion')('0.4.0', '0.3.4'),
      'Vellumark 0.4.0 is available at vellumark.app. You have version 0.3.4.',
    );
  });
});

describe('platform texts', () => {
  const cases = [
    ['linux', 'reveal', 'Mostrar en la carpeta'],
    ['linux', 'install', 'Importa tu certificado en Firefox o Chrome y vuelve a abrir la aplicación.'],
    ['linux', 'signingPrompt', ''],
    ['other', 'signingPrompt', ''],
    ['windows', 'reveal', 'Mostrar en el Explorador'],
    ['windows', 'zoomWheel', 'Ctrl y la rueda del ratón'],
    ['macos', 'zoomWheel', 'pellizcar o ⌘ y la rueda'],
    ['haiku', 'install', 'Instala tu certificado y vuelve a abrir la aplicación.'],
  ];
  for (const [platform, key, expected] of cases) {
    test(`${key} on ${platform}`, () => {
      setPlatform(platform);
      assert.equal(platformText(text(key)), expected);
    });
  }

  test('shortcut labels use ⌘ on macOS and Ctrl+ elsewhere', () => {
    setPlatform('linux');
    assert.deepEqual(['−', '+', '0'].map(shortcutLabel), ['Ctrl+−', 'Ctrl++', 'Ctrl+0']);
    assert.equal(
      text('zoomTitle')(shortcutLabel('0'), platformText(text('zoomWheel'))),
      'Zoom (Ctrl+0 ajusta al ancho; Ctrl y la rueda del ratón amplía o reduce)',
    );
    setPlatform('macos');
    assert.equal(shortcutLabel('0'), '⌘0');
  });
});

describe('pageRangeText', () => {
  const cases = [
    [[3, 1, 2, 2], '1–3', '1–3'],
    [[1, 3], '1 y 3', '1 and 3'],
    [[1, 2, 4, 6, 7], '1–2, 4 y 6–7', '1–2, 4 and 6–7'],
    [[5], '5', '5'],
    [[10, 9, 2], '2 y 9–10', '2 and 9–10'],
    [[1, 3, 5, 7], '1, 3, 5 y 7', '1, 3, 5 and 7'],
  ];
  for (const [pages, spanish, english] of cases) {
    test(`${JSON.stringify(pages)}`, () => {
      assert.equal(pageRangeText(pages), spanish);
      setLanguage('en');
      assert.equal(pageRangeText(pages), english);
    });
  }
});

describe('certificate texts', () => {
  const now = new Date(2026, 5, 1, 12, 0, 0);
  const certificate = {
    name: 'RUIZ PEREZ ANA - 12345678Z',
    nif: '12345678Z',
    issuer: 'AC FNMT Usuarios',
    issuerOrganization: 'FNMT-RCM',
    notBefore: new Date(2023, 0, 9),
    notAfter: new Date(2027, 2, 5),
  };
  const endingAt = (notAfter) => ({ ...certificate, notAfter });

  test('dates follow the current language’s locale', () => {
    assert.equal(formatDate(new Date(2027, 2, 5)), '5/3/2027');
    setLanguage('en');
    assert.equal(formatDate(new Date(2027, 2, 5)), '05/03/2027');
  });

  test('a certificate ending exactly now is still valid; a moment earlier it has expired', () => {
    const valid = endingAt(new Date(now));
    const expired = endingAt(new Date(now.getTime() - 1));
    assert.equal(certificateLine(valid, now), 'AC FNMT Usuarios · válido hasta el 1/6/2026');
    assert.equal(certificateLine(expired, now), 'AC FNMT Usuarios · caducó el 1/6/2026');
    assert.equal(certificateDetails(valid, now).at(-1)[0], 'Válido hasta');
    assert.equal(certificateDetails(expired, now).at(-1)[0], 'Caducó el');
    assert.equal(certificateLabel(valid, now), 'RUIZ PEREZ ANA');
    assert.equal(certificateLabel(expired, now), 'RUIZ PEREZ ANA (caducado)');
    setLanguage('en');
    assert.equal(certificateLine(expired, now), 'AC FNMT Usuarios · expired on 01/06/2026');
    assert.equal(certificateLabel(expired, now), 'RUIZ PEREZ ANA (expired)');
  });

  test('details list holder, NIF, issuer with organization and both dates', () => {
    assert.deepEqual(certificateDetails(certificate, now), [
      ['Titular', 'RUIZ PEREZ ANA - 12345678Z'],
      ['NIF', '12345678Z'],
      ['Emitido por', 'AC FNMT Usuarios (FNMT-RCM)'],
      ['Válido desde', '9/1/2023'],
      ['Válido hasta', '5/3/2027'],
    ]);
  });

  test('details leave out a missing NIF and a missing issuer organization', () => {
    const plain = { ...certificate, name: 'Ana Ruiz', nif: null, issuerOrganization: null };
    setLanguage('en');
    assert.deepEqual(certificateDetails(plain, now), [
      ['Holder', 'Ana Ruiz'],
      ['Issued by', 'AC FNMT Usuarios'],
      ['Valid from', '09/01/2023'],
      ['Valid until', '05/03/2027'],
    ]);
  });

  test('labels remove only the first " - NIF" from the holder name', () => {
    const cases = [
      [{ name: 'RUIZ PEREZ ANA - 12345678Z', nif: '12345678Z' }, 'RUIZ PEREZ ANA'],
      [{ name: 'RUIZ PEREZ ANA - 12345678Z - 12345678Z', nif: '12345678Z' }, 'RUIZ PEREZ ANA - 12345678Z'],
      [{ name: 'RUIZ PEREZ ANA (12345678Z)', nif: '12345678Z' }, 'RUIZ PEREZ ANA (12345678Z)'],
      [{ name: 'EMPRESA SL - B1$&2', nif: 'B1$&2' }, 'EMPRESA SL'],
      [{ name: 'Ana Ruiz - 12345678Z', nif: null }, 'Ana Ruiz - 12345678Z'],
    ];
    for (const [identity, expected] of cases) {
      assert.equal(certificateLabel({ ...certificate, ...identity }, now), expected, identity.name);
    }
  });
});
