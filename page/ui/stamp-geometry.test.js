import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  clampToPage,
  clickedStamp,
  copiedToAllPages,
  draggedStamp,
  findAnchor,
  nearestZoomLevel,
  pageScale,
  pagesInBand,
  reportedStamps,
  stampPlacement,
  turnedStamp,
  withoutPageStamp,
  withPageStamp,
  zoomLevelAfter,
} from './stamp-geometry.js';

const A4 = [0, 0, 595, 842];
const close = (actual, expected) =>
  assert.deepEqual(
    actual.map((value) => Math.round(value * 1000) / 1000),
    expected,
  );

describe('clamping a stamp to its page', () => {
  const cases = [
    ['inside stays put', [100, 100, 320, 166], A4, [100, 100, 320, 166]],
    ['past the right and top edges moves in', [500, 800, 720, 866], A4, [375, 776, 595, 842]],
    ['past the left and bottom edges moves in', [-30, -10, 190, 56], A4, [0, 0, 220, 66]],
    ['larger than the page shrinks to it', [-50, -50, 700, 900], A4, [0, 0, 595, 842]],
    ['wider only shrinks the width', [10, 10, 310, 60], [0, 0, 200, 400], [0, 10, 200, 60]],
    ['box not at the origin', [0, 0, 220, 66], [50, 100, 400, 500], [50, 100, 270, 166]],
    ['box not at the origin, sticking out above', [300, 480, 520, 546], [50, 100, 400, 500], [180, 434, 400, 500]],
  ];
  for (const [name, rect, box, expected] of cases) {
    it(name, () => close(clampToPage(rect, box), expected));
  }
});

describe('a click without a drag', () => {
  const old = { pageIndex: 0, rect: [100, 100, 300, 160], vertical: true };
  const cases = [
    ['places a default stamp centred on an empty page', 'draw', null, { x: 300, y: 400 }, [190, 367, 410, 433], false],
    ['near an edge keeps the default stamp inside', 'draw', null, { x: 10, y: 830 }, [0, 776, 220, 842], false],
    [
      'on the page moves the stamp there with its size and turn',
      'draw',
      old,
      { x: 400, y: 500 },
      [300, 470, 500, 530],
      true,
    ],
    ['on the stamp leaves it unchanged', 'move', old, { x: 150, y: 120 }, [100, 100, 300, 160], true],
    ['on the handle leaves it unchanged', 'resize', old, { x: 300, y: 100 }, [100, 100, 300, 160], true],
  ];
  for (const [name, mode, before, point, rect, vertical] of cases) {
    it(name, () => {
      const stamp = clickedStamp({ mode, pageIndex: 0, old: before, point, box: A4 });
      close(stamp.rect, rect);
      assert.equal(stamp.vertical, vertical);
      assert.equal(stamp.pageIndex, 0);
    });
  }
});

describe('the dragged stamp', () => {
  const flat = { pageIndex: 2, rect: [100, 100, 320, 166], vertical: false };
  const upright = { pageIndex: 2, rect: [100, 100, 166, 320], vertical: true };
  const cases = [
    ['move shifts by the travel', 'move', flat, [150, 150], [200, 120], 0, [150, 70, 370, 136], false],
    ['move stops at the page edge', 'move', flat, [150, 150], [-400, 150], 0, [0, 100, 220, 166], false],
    ['resize keeps the left and top edges', 'resize', flat, [320, 100], [400, 50], 0, [100, 50, 400, 166], false],
    ['resize cannot go below 80 x 24', 'resize', flat, [320, 100], [0, 900], 0, [100, 142, 180, 166], false],
    [
      'resize of a vertical stamp cannot go below 24 x 80',
      'resize',
      upright,
      [166, 100],
      [0, 900],
      0,
      [100, 240, 124, 320],
      true,
    ],
    [
      'resize on a page turned 90 keeps its lower left corner',
      'resize',
      flat,
      [320, 166],
      [400, 200],
      90,
      [100, 100, 400, 200],
      false,
    ],
    [
      'resize on a page turned 180 keeps its lower right corner',
      'resize',
      flat,
      [100, 166],
      [50, 300],
      180,
      [50, 100, 320, 300],
      false,
    ],
    [
      'resize on a page turned 270 keeps its upper right corner',
      'resize',
      flat,
      [100, 100],
      [0, 0],
      270,
      [0, 0, 320, 166],
      false,
    ],
    ['draw spans the corners in any direction', 'draw', null, [400, 300], [200, 200], 0, [200, 200, 400, 300], false],
    [
      'draw grows a small span to 80 x 24 about its centre',
      'draw',
      null,
      [100, 100],
      [110, 104],
      0,
      [65, 90, 145, 114],
      false,
    ],
    [
      'draw takes a vertical old stamp turn and minimum',
      'draw',
      upright,
      [100, 100],
      [110, 104],
      0,
      [93, 62, 117, 142],
      true,
    ],
    ['draw stays inside the page', 'draw', flat, [-20, -20], [10, 10], 0, [0, 0, 80, 30], false],
  ];
  for (const [name, mode, old, press, point, rotation, rect, vertical] of cases) {
    it(name, () => {
      const stamp = draggedStamp({
        mode,
        pageIndex: 2,
        old,
        press: { x: press[0], y: press[1] },
        point: { x: point[0], y: point[1] },
        box: A4,
        rotation,
      });
      close(stamp.rect, rect);
      assert.equal(stamp.vertical, vertical);
      assert.equal(stamp.pageIndex, 2);
    });
  }
});

describe('turning a stamp', () => {
  it('keeps the centre and swaps the sides', () => {
    const turned = turnedStamp({ pageIndex: 0, rect: [100, 100, 320, 166], vertical: false }, A4);
    close(turned.rect, [177, 23, 243, 243]);
    assert.equal(turned.vertical, true);
  });
  it('moves a stamp near an edge back inside', () => {
    const turned = turnedStamp({ pageIndex: 0, rect: [300, 10, 520, 76], vertical: false }, A4);
    close(turned.rect, [377, 0, 443, 220]);
  });
  it('twice gives back the box it started from when nothing was clamped', () => {
    const start = { pageIndex: 0, rect: [100, 100, 320, 166], vertical: false };
    assert.deepEqual(turnedStamp(turnedStamp(start, A4), A4), start);
  });
  it('shrinks a stamp that is too tall for the page once turned', () => {
    const turned = turnedStamp({ pageIndex: 0, rect: [0, 0, 300, 66], vertical: false }, [0, 0, 400, 200]);
    close(turned.rect, [117, 0, 183, 200]);
  });
});

describe('copying a stamp to every page', () => {
  // Page 1 is small, page 2 is landscape (a page turned by /Rotate keeps its user-space box),
  // page 3 has its visible box away from the origin.
  const boxes = [A4, [0, 0, 150, 50], [0, 0, 842, 595], [40, 60, 635, 902]];
  const source = { pageIndex: 0, rect: [300, 700, 520, 766], vertical: false };

  it('places the same offset on pages of other sizes and corners, kept on each page', () => {
    const copied = copiedToAllPages([source], source, boxes);
    assert.deepEqual(
      copied.map((stamp) => stamp.pageIndex),
      [0, 1, 2, 3],
    );
    close(copied[1].rect, [0, 0, 150, 50]);
    close(copied[2].rect, [300, 529, 520, 595]);
    close(copied[3].rect, [340, 760, 560, 826]);
    assert.ok(copied.every((stamp) => stamp.vertical === false));
  });
  it('keeps a copy inside a page narrower than the stamp instead of hanging off its left edge', () => {
    const copied = copiedToAllPages([source], source, [A4, [0, 0, 150, 842]]);
    close(copied[1].rect, [0, 700, 150, 766]);
  });
  it('copies the orientation', () => {
    const upright = { pageIndex: 0, rect: [10, 10, 76, 230], vertical: true };
    const copied = copiedToAllPages([upright], upright, boxes);
    assert.ok(copied.every((stamp) => stamp.vertical));
    close(copied[3].rect, [50, 70, 116, 290]);
  });
  it('replaces existing stamps in place and appends the rest in page order', () => {
    const stamps = [
      { pageIndex: 3, rect: [100, 100, 200, 200], vertical: true },
      { pageIndex: 0, rect: [300, 700, 520, 766], vertical: false },
    ];
    const copied = copiedToAllPages(stamps, stamps[1], boxes);
    assert.deepEqual(
      copied.map((stamp) => stamp.pageIndex),
      [3, 0, 1, 2],
    );
    assert.equal(copied[0].vertical, false);
    close(copied[0].rect, [340, 760, 560, 826]);
  });
});

describe('the stamp list', () => {
  const stamp = (pageIndex, x) => ({ pageIndex, rect: [x, 0, x + 100, 30], vertical: false });

  it('keeps a changed stamp in its place', () => {
    const list = withPageStamp([stamp(2, 0), stamp(0, 0)], stamp(2, 50));
    assert.deepEqual(
      list.map((each) => [each.pageIndex, each.rect[0]]),
      [
        [2, 50],
        [0, 0],
      ],
    );
  });
  it('puts a stamp placed again after removal last', () => {
    const removed = withoutPageStamp([stamp(2, 0), stamp(0, 0)], 2);
    const list = withPageStamp(removed, stamp(2, 10));
    assert.deepEqual(
      list.map((each) => each.pageIndex),
      [0, 2],
    );
  });
  it('reports new records rounded to two decimals', () => {
    const inside = { pageIndex: 1, rect: [10.005, 20.004, 100.125, 200.999], vertical: true, extra: 1 };
    const [reported] = reportedStamps([inside]);
    assert.deepEqual(reported, { pageIndex: 1, rect: [10.01, 20, 100.13, 201], vertical: true });
    reported.rect[0] = 0;
    assert.equal(inside.rect[0], 10.005);
  });
  it('describes a stamp by its size and its offsets from the visible box, in whole points', () => {
    // A cropped page: its visible box does not start at the origin of user space.
    assert.deepEqual(stampPlacement([150.4, 260.6, 370.4, 326.6], [100, 200, 500, 800]), {
      width: 220,
      height: 66,
      left: 50,
      bottom: 61,
    });
  });
});

describe('zoom levels', () => {
  const nearest = [
    [0.83, 0.75],
    [0.9, 1],
    [Math.sqrt(0.75), 0.75],
    [0.1, 0.5],
    [9, 4],
    [1.26, 1.25],
  ];
  for (const [factor, level] of nearest) {
    it(`the nearest to ${factor} is ${level}`, () => assert.equal(nearestZoomLevel(factor), level));
  }
  const steps = [
    [4, 1, null],
    [0.5, -1, null],
    [0.83, 1, 1],
    [0.83, -1, 0.75],
    [1, 1, 1.25],
    [1.0005, 1, 1.25],
    [1.0005, -1, 0.75],
    [1.25, -1, 1],
  ];
  for (const [factor, direction, level] of steps) {
    it(`from ${factor} ${direction > 0 ? 'in' : 'out'} goes to ${level}`, () =>
      assert.equal(zoomLevelAfter(factor, direction), level));
  }
  it('fit follows the pane but never passes 125 %', () => {
    assert.equal(pageScale('fit', 400, 600), 400 / 600);
    assert.equal(pageScale('fit', 5000, 600), 1.25 * (96 / 72));
    assert.equal(pageScale(2, 5000, 600), 2 * (96 / 72));
  });
});

describe('the zoom anchor', () => {
  const sheets = [
    { left: 10, top: 0, width: 100, height: 200 },
    { left: 10, top: 220, width: 100, height: 200 },
  ];
  it('is the sheet under the point, with fractions of its size', () => {
    assert.deepEqual(findAnchor(sheets, { x: 60, y: 270 }), { index: 1, fractionX: 0.5, fractionY: 0.25 });
  });
  it('is the earlier sheet at equal distance from a gap, with fractions outside 0 to 1', () => {
    assert.deepEqual(findAnchor(sheets, { x: 130, y: 210 }), { index: 0, fractionX: 1.2, fractionY: 1.05 });
  });
  it('does not exist without sheets', () => assert.equal(findAnchor([], { x: 0, y: 0 }), null));
});

describe('pages near the view', () => {
  const tops = [0, 120, 240, 360, 480];
  const heights = [100, 100, 100, 100, 100];
  const cases = [
    ['the band inside one page', 10, 90, [0]],
    ['a band across a gap', 90, 250, [1, 0, 2]],
    ['a band inside a gap', 101, 119, []],
    ['a band past the end', 470, 900, [4]],
    ['a band before the start', -300, -1, []],
  ];
  for (const [name, from, to, expected] of cases) {
    it(name, () => assert.deepEqual(pagesInBand(tops, heights, from, to), expected));
  }
});
