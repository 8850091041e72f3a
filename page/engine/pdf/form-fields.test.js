import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PDFContext, PDFHexString, PDFString } from 'pdf-lib';
import { listFields, nextFieldName, signedFieldCount } from './form-fields.js';

// An /AcroForm built from a literal tree: { T, FT, V, Kids: [...] }.
function acroForm(fields) {
  const context = PDFContext.create();
  const build = ({ T, FT, V, Kids }) => {
    const dictionary = context.obj({});
    if (T !== undefined) dictionary.set(context.obj('T'), T instanceof PDFHexString ? T : PDFString.of(T));
    if (FT) dictionary.set(context.obj('FT'), context.obj(FT));
    if (V) dictionary.set(context.obj('V'), context.obj({}));
    if (Kids) dictionary.set(context.obj('Kids'), context.obj(Kids.map((kid) => context.register(build(kid)))));
    return dictionary;
  };
  return context.obj({ Fields: fields.map((field) => context.register(build(field))) });
}

describe('listFields', () => {
  test('qualifies kids with their ancestors’ names and inherits /FT', () => {
    const fields = listFields(
      acroForm([
        { T: 'Firmas', FT: 'Sig', Kids: [{ T: 'Director', V: true }, { T: 'Jefe' }] },
        { T: 'Nombre', FT: 'Tx', V: true },
      ]),
    );
    assert.deepEqual(
      fields.map(({ name, isSignature }) => [name, isSignature]),
      [
        ['Firmas', true],
        ['Firmas.Director', true],
        ['Firmas.Jefe', true],
        ['Nombre', false],
      ],
    );
    assert.equal(signedFieldCount(fields), 1);
  });

  test('does not descend into kids that are only widgets', () => {
    const fields = listFields(acroForm([{ T: 'Firma1', FT: 'Sig', V: true, Kids: [{}, {}] }]));
    assert.deepEqual(
      fields.map((field) => field.name),
      ['Firma1'],
    );
    assert.equal(signedFieldCount(fields), 1);
  });

  test('reads names written as UTF-16 hex strings', () => {
    const fields = listFields(acroForm([{ T: PDFHexString.fromText('Firmá'), FT: 'Sig' }]));
    assert.equal(fields[0].name, 'Firmá');
    assert.equal(signedFieldCount(fields), 0);
  });

  test('gives no fields for a form without /Fields', () => {
    assert.deepEqual(listFields(PDFContext.create().obj({})), []);
  });
});

describe('nextFieldName', () => {
  const cases = [
    [[], 'Firma1'],
    [['Firma1'], 'Firma2'],
    [['Firma1', 'Firma3'], 'Firma2'],
    [['Firma1', 'Firma2', 'Firma3'], 'Firma4'],
    [['Grupo.Firma1', 'firma1'], 'Firma1'],
  ];
  for (const [names, expected] of cases) {
    test(`${JSON.stringify(names)} → ${expected}`, () => {
      assert.equal(nextFieldName(names.map((name) => ({ name }))), expected);
    });
  }
});
