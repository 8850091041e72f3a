// What the updates after a signed revision changed, object by object, put in the classes a signer
// can accept: later signatures (their fields, widgets and appearances, the document security store,
// document time-stamps), form filling, annotations, or other changes. What cannot be shown to be one
// of the first three is an other change.

import { PDFArray, PDFDict, PDFName, PDFRawStream, PDFRef } from 'pdf-lib';
import { canonicalForm, sameCanonicalForm, serialise } from '../pdf/canonical-form.js';
import { openRevision } from './revision.js';

const DEEPEST_PAGE_TREE = 256;
const DEEPEST_FIELD = 32;
const name = (key) => PDFName.of(key);

// Keys a change may touch and stay within its class.
const SIGNATURE_CATALOG_KEYS = new Set(['AcroForm', 'DSS', 'Extensions']);
const FORM_KEYS_OF_SIGNING = new Set(['Fields', 'SigFlags']);
const FORM_KEYS_OF_FILLING = new Set(['DR', 'DA', 'NeedAppearances']);
const FIELD_VALUE_KEYS = new Set(['V', 'AS', 'AP']);
const SIGNATURE_FIELD_KEYS = new Set(['V', 'AP', 'AS', 'Lock', 'SV']);

const isStructure = (object) =>
  object instanceof PDFRawStream && [name('XRef'), name('ObjStm')].includes(object.dict.get(name('Type')));

function sameObject(first, second) {
  if (first === undefined || second === undefined) return first === second;
  return sameCanonicalForm(canonicalForm(first), canonicalForm(second));
}

const text = (object) => (object === undefined ? '' : new TextDecoder('latin1').decode(serialise(object)));

function changedKeys(before, after) {
  const keys = new Set([...before.keys(), ...after.keys()].map((key) => key.decodeText()));
  return [...keys].filter((key) => text(before.get(name(key))) !== text(after.get(name(key))));
}

function fieldType(dictionary, revision) {
  let node = dictionary;
  for (let depth = 0; node instanceof PDFDict && depth < DEEPEST_FIELD; depth += 1) {
    const type = node.get(name('FT'));
    if (type instanceof PDFName) return type.decodeText();
    node = revision.lookup(node.get(name('Parent')));
  }
  return undefined;
}

class Classifier {
  constructor(signed, final) {
    this.signed = signed;
    this.final = final;
    this.classes = new Set();
    this.other = null;
    const catalog = final.lookup(final.crossReference.root);
    this.catalog = catalog instanceof PDFDict ? catalog : undefined;
    this.acroFormRef = this.catalog?.get(name('AcroForm'));
    const acroForm = final.lookup(this.acroFormRef);
    this.fieldsRef = acroForm instanceof PDFDict ? acroForm.get(name('Fields')) : undefined;
    this.dssRef = this.catalog?.get(name('DSS'));
    const dss = final.lookup(this.dssRef);
    this.vriRef = dss instanceof PDFDict ? dss.get(name('VRI')) : undefined;
  }

  mark(kind, object, what) {
    if (kind !== 'other') this.classes.add(kind);
    else this.other ??= { object: String(object), what };
  }

  // Annotation arrays of pages that keep them indirect, found only when an indirect array changed.
  annotationArrays() {
    if (this.annotationArrayRefs) return this.annotationArrayRefs;
    const refs = new Set();
    const pending = [{ node: this.catalog?.get(name('Pages')), depth: 0 }];
    const seen = new Set();
    while (pending.length > 0) {
      const { node, depth } = pending.pop();
      const dictionary = this.final.lookup(node);
      if (!(dictionary instanceof PDFDict) || seen.has(dictionary) || depth > DEEPEST_PAGE_TREE) continue;
      seen.add(dictionary);
      const annots = dictionary.get(name('Annots'));
      if (annots instanceof PDFRef) refs.add(annots);
      const kids = dictionary.lookupMaybe(name('Kids'), PDFArray);
      for (const kid of kids?.asArray() ?? []) pending.push({ node: kid, depth: depth + 1 });
    }
    this.annotationArrayRefs = refs;
    return refs;
  }

  // The class of one annotation added to, or removed from, a page.
  annotationKind(annotation, revision) {
    const dictionary = revision.lookup(annotation);
    if (!(dictionary instanceof PDFDict)) return 'other';
    if (dictionary.get(name('Subtype')) !== name('Widget')) return 'annotations';
    return fieldType(dictionary, revision) === 'Sig' ? 'signatures' : 'other';
  }

  compareLists(before, after, ref, what, kindOf) {
    const listed = (array, revision) =>
      revision.lookup(array) instanceof PDFArray ? revision.lookup(array).asArray() : [];
    const beforeItems = listed(before, this.signed);
    const afterItems = listed(after, this.final);
    const key = (item) => text(item);
    const afterKeys = new Set(afterItems.map(key));
    const beforeKeys = new Set(beforeItems.map(key));
    for (const item of beforeItems) {
      if (!afterKeys.has(key(item))) {
        const kind = kindOf(item, this.signed);
        this.mark(kind === 'annotations' ? kind : 'other', ref, what);
      }
    }
    for (const item of afterItems) if (!beforeKeys.has(key(item))) this.mark(kindOf(item, this.final), ref, what);
  }

  fieldKind(field, revision) {
    const dictionary = revision.lookup(field);
    return dictionary instanceof PDFDict && fieldType(dictionary, revision) === 'Sig' ? 'signatures' : 'other';
  }

  catalogChange(ref, before, after) {
    for (const key of changedKeys(before, after)) {
      if (!SIGNATURE_CATALOG_KEYS.has(key)) this.mark('other', ref, `the catalog's /${key}`);
      else if (key !== 'AcroForm') this.mark('signatures');
      else {
        const oldForm = this.signed.lookup(before.get(name('AcroForm')));
        const newForm = this.final.lookup(after.get(name('AcroForm')));
        if (!(newForm instanceof PDFDict)) this.mark('other', ref, "the catalog's /AcroForm");
        else
          this.formChange(
            ref,
            oldForm instanceof PDFDict ? oldForm : PDFDict.withContext(this.signed.context),
            newForm,
          );
      }
    }
  }

  formChange(ref, before, after) {
    for (const key of changedKeys(before, after)) {
      if (key === 'Fields') {
        this.compareLists(
          before.get(name('Fields')),
          after.get(name('Fields')),
          ref,
          "the form's field list",
          (item, revision) => this.fieldKind(item, revision),
        );
      } else if (FORM_KEYS_OF_SIGNING.has(key)) this.mark('signatures');
      else if (FORM_KEYS_OF_FILLING.has(key)) this.mark('formFilling');
      else this.mark('other', ref, `the form's /${key}`);
    }
  }

  pageChange(ref, before, after) {
    for (const key of changedKeys(before, after)) {
      if (key !== 'Annots') this.mark('other', ref, `the page's /${key}`);
      else {
        this.compareLists(
          before.get(name('Annots')),
          after.get(name('Annots')),
          ref,
          "the page's annotations",
          (item, revision) => this.annotationKind(item, revision),
        );
      }
    }
  }

  // A field or widget dictionary that already existed.
  fieldChange(ref, before, after) {
    const isSignature = fieldType(after, this.final) === 'Sig';
    const allowed = isSignature ? SIGNATURE_FIELD_KEYS : FIELD_VALUE_KEYS;
    const changed = changedKeys(before, after);
    if (changed.every((key) => allowed.has(key))) this.mark(isSignature ? 'signatures' : 'formFilling');
    else this.mark('other', ref, 'a form field');
  }

  changed(ref, before, after) {
    if (isStructure(before) || isStructure(after)) return;
    if (after === undefined) {
      this.mark('other', ref, 'removed');
      return;
    }
    if (ref === this.final.crossReference.root && before instanceof PDFDict && after instanceof PDFDict) {
      this.catalogChange(ref, before, after);
    } else if (ref === this.acroFormRef && before instanceof PDFDict && after instanceof PDFDict) {
      this.formChange(ref, before, after);
    } else if (ref === this.dssRef || ref === this.vriRef) {
      this.mark('signatures');
    } else if (ref === this.fieldsRef && after instanceof PDFArray) {
      this.compareLists(ref, ref, ref, "the form's field list", (item, revision) => this.fieldKind(item, revision));
    } else if (after instanceof PDFArray && this.annotationArrays().has(ref)) {
      this.compareLists(ref, ref, ref, "a page's annotations", (item, revision) => this.annotationKind(item, revision));
    } else if (before instanceof PDFDict && after instanceof PDFDict && !(after instanceof PDFRawStream)) {
      const type = after.get(name('Type'));
      const subtype = after.get(name('Subtype'));
      if (type === name('Page')) this.pageChange(ref, before, after);
      else if (subtype instanceof PDFName && subtype !== name('Widget')) this.mark('annotations');
      else if (subtype === name('Widget') || after.has(name('FT')) || after.has(name('T')))
        this.fieldChange(ref, before, after);
      else this.mark('other', ref, describe(after));
    } else {
      this.mark('other', ref, describe(after));
    }
  }
}

function describe(object) {
  if (object instanceof PDFRawStream) return 'a stream';
  const type = object instanceof PDFDict ? object.get(name('Type')) : undefined;
  return type instanceof PDFName ? `a /${type.decodeText()} dictionary` : 'an object';
}

function sameEntry(first, second) {
  if (first.type !== second.type) return false;
  if (first.type === 'offset') return first.offset === second.offset && first.generation === second.generation;
  return first.type === 'free' || (first.stream === second.stream && first.index === second.index);
}

// → { classes: Set of 'signatures' | 'formFilling' | 'annotations', other: null | { object, what } }.
// Throws when the signed revision cannot be read.
export function laterChanges(bytes, signedLength, final) {
  const signed = openRevision(bytes, signedLength);
  const classifier = new Classifier(signed, final);
  const signedEntries = signed.crossReference.entries;
  const finalEntries = final.crossReference.entries;
  // An object stream rewritten later changes every object it holds, even where entries agree.
  const rewrittenStreams = new Set();
  for (const [number, entry] of signedEntries) {
    const later = finalEntries.get(number);
    if (entry.type === 'offset' && later && !sameEntry(entry, later)) rewrittenStreams.add(number);
  }
  for (const ref of signed.refs()) {
    const entry = signedEntries.get(ref.objectNumber);
    const later = finalEntries.get(ref.objectNumber);
    const unchanged =
      later && sameEntry(entry, later) && !(entry.type === 'stream' && rewrittenStreams.has(entry.stream));
    if (unchanged) continue;
    const before = signed.lookup(ref);
    const after = final.lookup(ref);
    if (!sameObject(before, after)) classifier.changed(ref, before, after);
  }
  return { classes: classifier.classes, other: classifier.other };
}
