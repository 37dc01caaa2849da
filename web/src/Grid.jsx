// The row table: Tabulator draws only the rows in view (virtual scrolling), sorts by a
// header click and keeps the selection; the page decides which rows it holds.
import { useEffect, useRef } from 'preact/hooks';
import {
  Tabulator, FormatModule, SortModule, SelectRowModule, ResizeColumnsModule, InteractionModule,
  FilterModule, ResizeTableModule,
} from 'tabulator-tables';
import 'tabulator-tables/dist/css/tabulator_simple.min.css';
import { gramText, hundredths } from './turkish.js';

Tabulator.registerModule([FormatModule, SortModule, SelectRowModule, ResizeColumnsModule, InteractionModule,
  FilterModule, ResizeTableModule]);

// Text goes in as a text node: nothing a statement holds becomes markup.
const text = (cell) => document.createTextNode(String(cell.getValue() ?? ''));
const money = (cell) => hundredths(cell.getValue());
const gram = (cell) => gramText(cell.getValue());

const num = (title, field, formatter = money, grow = 1) => ({
  title, field, formatter, hozAlign: 'right', sorter: 'number', minWidth: 64, widthGrow: grow,
  headerHozAlign: 'center', headerWordWrap: true,
});

export const COLUMNS = [
  { title: 'Tarih', field: 'dtText', formatter: text, minWidth: 92, widthGrow: 1,
    sorter: (a, b, ra, rb) => ra.getData().dt.localeCompare(rb.getData().dt) },
  { title: 'Gönderen', field: 'name', formatter: text, minWidth: 150, widthGrow: 3 },
  { title: 'Kimlik No', field: 'ident', formatter: text, minWidth: 100, widthGrow: 1.2 },
  num('Tutar', 'pc', money, 1.2),
  { title: 'Ürün', field: 'product', formatter: text, minWidth: 70, widthGrow: 1 },
  num('Miktar', 'at', gram),
  num('Has Kur', 'pr'),
  num('Ürün Kuru', 'rt'),
  num('Ürün Fiyatı', 'pp', money, 1.2),
  num('Grm İşçilik', 'lg'),
  num('Brm İşçilik', 'lu'),
  num('İşçilik Ücreti', 'lp'),
  num('Vergi', 'lt'),
  { title: 'Durum', field: 'status', formatter: text, minWidth: 120, widthGrow: 1.6 },
  // On a phone the state in one word stands for the status.
  { title: 'Durum', field: 'state', formatter: text, minWidth: 62, widthGrow: 0.8 },
];

// On a phone the table keeps the columns a payment is recognised by.
const PHONE_FIELDS = new Set(['dtText', 'name', 'pc', 'state']);
const PHONE_WIDTHS = {
  dtText: { minWidth: 80, widthGrow: 1 }, name: { minWidth: 90, widthGrow: 2 },
  pc: { minWidth: 88, widthGrow: 1.2 }, state: { minWidth: 58, widthGrow: 0.6 },
};
const DESKTOP_FIELDS = new Set(COLUMNS.map((c) => c.field).filter((f) => f !== 'state'));

export function Grid({ data, filter, phone, onSelect, onCurrent, onOpen, gridRef }) {
  const host = useRef(null);
  const table = useRef(null);
  const ready = useRef(false);
  const handlers = useRef({});
  handlers.current = { onSelect, onCurrent, onOpen };
  const shown = useRef([]);
  const latest = useRef({ data, filter });
  latest.current = { data, filter };

  useEffect(() => {
    const t = new Tabulator(host.current, {
      data: [],
      index: 'key',
      height: '100%',
      layout: 'fitColumns',
      columns: COLUMNS.map((c) => ({ ...c, ...(phone ? PHONE_WIDTHS[c.field] : {}),
        visible: (phone ? PHONE_FIELDS : DESKTOP_FIELDS).has(c.field) })),
      selectableRows: true,
      selectableRowsRangeMode: 'click',
      placeholder: 'Tabloda satır yok. Ekstre dosyalarını yükleyin.',
      rowFormatter: (row) => {
        const d = row.getData();
        const el = row.getElement();
        el.classList.toggle('row-error', Boolean(d.error));
        for (const c of ['ready', 'pending', 'draft', 'invoiced', 'removed']) el.classList.toggle(`cat-${c}`, d.cat === c);
        el.title = d.error || '';
      },
    });
    t.on('tableBuilt', () => {
      ready.current = true;
      if (latest.current.filter) t.setFilter(latest.current.filter);
      shown.current = latest.current.data;
      t.setData(latest.current.data);
    });
    t.on('rowSelectionChanged', (rows) => handlers.current.onSelect?.(rows.map((r) => r.key)));
    t.on('rowClick', (e, row) => handlers.current.onCurrent?.(row.getData().key));
    t.on('rowDblClick', (e, row) => handlers.current.onOpen?.(row.getData().key));
    table.current = t;
    if (gridRef) gridRef.current = t;
    return () => { t.destroy(); table.current = null; };
  }, [phone]);

  // A few rows changed (an edit, a send): only those are redrawn.
  useEffect(() => {
    const t = table.current;
    if (!t || !ready.current) return;
    const before = shown.current;
    shown.current = data;
    if (before.length === data.length && data.length > 0) {
      const changed = [];
      let same = true;
      for (let i = 0; i < data.length && same; ++i) {
        if (data[i] === before[i]) continue;
        if (data[i].key !== before[i].key) same = false; else changed.push(data[i]);
      }
      if (same && changed.length < 500) {
        if (changed.length) t.updateData(changed).then(() => t.refreshFilter());
        return;
      }
    }
    t.replaceData(data);
  }, [data]);

  useEffect(() => {
    const t = table.current;
    if (!t || !ready.current) return;
    if (filter) t.setFilter(filter); else t.clearFilter();
  }, [filter]);

  return <div class="grid" ref={host} />;
}
