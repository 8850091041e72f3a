import {
  appendBezierCurve,
  beginText,
  concatTransformationMatrix,
  drawObject,
  endText,
  LineCapStyle,
  LineJoinStyle,
  lineTo,
  moveText,
  moveTo,
  PDFArray,
  PDFContentStream,
  PDFDict,
  PDFName,
  PDFStream,
  popGraphicsState,
  pushGraphicsState,
  rectangle,
  setFillingRgbColor,
  setFontAndSize,
  setLineCap,
  setLineJoin,
  setLineWidth,
  setStrokingRgbColor,
  showText,
  stroke,
} from 'pdf-lib';
import { drawEmblem, layoutStamp, stampColors } from './stamp-layout.js';

const FRAME_LINE_WIDTH = 0.75;
const FONT_RESOURCE = 'Helv';
const STAMP_XOBJECT_TAG = 'FirmaSello';

const rgb = (color) => [color.red, color.green, color.blue];

// The stamp as a form XObject in Helvetica: emblem, frame, then the text. A
// vertical stamp is laid out in its box turned on its side and turned back by
// the matrix, so that its text reads upwards.
export function buildAppearance(document, font, name, date, width, height, vertical) {
  const frameWidth = vertical ? height : width;
  const frameHeight = vertical ? width : height;
  const layout = layoutStamp(name, date, frameWidth, frameHeight, (text) => font.widthOfTextAtSize(text, 1));

  const operators = [pushGraphicsState()];
  if (vertical) operators.push(concatTransformationMatrix(0, 1, -1, 0, width, 0));
  operators.push(
    setStrokingRgbColor(...rgb(stampColors.mark)),
    setLineWidth(layout.mark.lineWidth),
    setLineCap(LineCapStyle.Round),
    setLineJoin(LineJoinStyle.Round),
  );
  drawEmblem(layout.mark, {
    moveTo: (x, y) => operators.push(moveTo(x, y)),
    lineTo: (x, y) => operators.push(lineTo(x, y)),
    curveTo: (x1, y1, x2, y2, x3, y3) => operators.push(appendBezierCurve(x1, y1, x2, y2, x3, y3)),
    stroke: () => operators.push(stroke()),
  });
  const inset = FRAME_LINE_WIDTH / 2;
  operators.push(
    setStrokingRgbColor(...rgb(stampColors.border)),
    setLineWidth(FRAME_LINE_WIDTH),
    rectangle(inset, inset, frameWidth - FRAME_LINE_WIDTH, frameHeight - FRAME_LINE_WIDTH),
    stroke(),
    setFillingRgbColor(...rgb(stampColors.text)),
  );
  for (const line of layout.lines) {
    operators.push(
      beginText(),
      setFontAndSize(FONT_RESOURCE, line.size),
      moveText(line.x, line.y),
      showText(font.encodeText(line.text)),
      endText(),
    );
  }
  operators.push(popGraphicsState());

  const { context } = document;
  const dictionary = context.obj({
    Type: 'XObject',
    Subtype: 'Form',
    BBox: [0, 0, width, height],
    Matrix: [1, 0, 0, 1, 0, 0],
    Resources: { Font: { [FONT_RESOURCE]: font.ref } },
  });
  return context.register(PDFContentStream.of(dictionary, operators));
}

// Makes the page's resources its own: a stamp registered in inherited
// resources would show up in every page that inherits them.
function ownResources(node) {
  const { context } = node;
  if (node.get(PDFName.Resources)) return node.lookup(PDFName.Resources, PDFDict);
  const inherited = context.lookupMaybe(node.getInheritableAttribute(PDFName.Resources), PDFDict);
  const resources = inherited ? inherited.clone() : context.obj({});
  const xObjects = resources.lookupMaybe(PDFName.XObject, PDFDict);
  if (xObjects) resources.set(PDFName.XObject, xObjects.clone());
  node.set(PDFName.Resources, resources);
  return resources;
}

// Encloses the page's own drawing between q and Q, so that whatever state it
// leaves behind cannot move or recolour what is drawn after it.
function enclosedContents(node) {
  const { context } = node;
  const existing = node.get(PDFName.Contents);
  const contents = context.lookup(existing);
  const push = context.getPushGraphicsStateContentStream();
  const pop = context.getPopGraphicsStateContentStream();
  if (contents instanceof PDFArray) {
    contents.insert(0, push);
    contents.push(pop);
    return contents;
  }
  const array = context.obj(contents instanceof PDFStream ? [push, existing, pop] : []);
  node.set(PDFName.Contents, array);
  return array;
}

// Shows a stamp's appearance as page content rather than as an annotation, at
// the stamp's rectangle in the page's default user space.
export function drawStampOnPage(page, corner, appearance) {
  const { node } = page;
  const { context } = node;
  const resources = ownResources(node);
  let xObjects = resources.lookupMaybe(PDFName.XObject, PDFDict);
  if (!xObjects) {
    xObjects = context.obj({});
    resources.set(PDFName.XObject, xObjects);
  }
  const name = xObjects.uniqueKey(STAMP_XOBJECT_TAG);
  xObjects.set(name, appearance);
  const contents = enclosedContents(node);
  const stamp = PDFContentStream.of(context.obj({}), [
    pushGraphicsState(),
    concatTransformationMatrix(1, 0, 0, 1, corner.x, corner.y),
    drawObject(name),
    popGraphicsState(),
  ]);
  contents.push(context.register(stamp));
}
