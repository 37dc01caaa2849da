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

const num = (title, field, formatter = money, width = 110) => ({
  title, field, formatter, hozAlign: 'right', sorter: 'number', width, headerHozAlign: 'center',
});

export const COLUMNS = [
  { title: 'Tarih', field: 'dtText', formatter: text, sorter: (a, b, ra, rb) => ra.getData().dt.localeCompare(rb.getData().dt), width: 100 },
  { title: 'Gönderen', field: 'name', formatter: text, minWidth: 180, widthGrow: 3 },
  { title: 'Kimlik No', field: 'ident', formatter: text, width: 120 },
  num('Tutar', 'pc'),
  { title: 'Ürün', field: 'product', formatter: text, width: 110 },
  num('Miktar', 'at', gram, 80),
  num('Has Kur', 'pr', money, 95),
  num('Ürün Kuru', 'rt', money, 95),
  num('Ürün Fiyatı', 'pp'),
  num('Grm İşçilik', 'lg', money, 95),
  num('Brm İşçilik', 'lu', money, 95),
  num('İşçilik Ücreti', 'lp'),
  num('Vergi', 'lt', money, 90),
  { title: 'Durum', field: 'status', formatter: text, width: 150 },
];

// On a phone the table keeps the columns a payment is recognised by.
const PHONE_FIELDS = new Set(['dtText', 'name', 'pc', 'status']);

export function Grid({ data, filter, phone, onSelect, onCurrent, onOpen, gridRef }) {
  const host = useRef(null);
  const table = useRef(null);
  const ready = useRef(false);
  const handlers = useRef({});
  handlers.current = { onSelect, onCurrent, onOpen };
  const latest = useRef({ data, filter });
  latest.current = { data, filter };

  useEffect(() => {
    const t = new Tabulator(host.current, {
      data: [],
      index: 'key',
      height: '100%',
      layout: 'fitColumns',
      columns: COLUMNS.map((c) => ({ ...c, visible: !phone || PHONE_FIELDS.has(c.field) })),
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
      t.setData(latest.current.data);
    });
    t.on('rowSelectionChanged', (rows) => handlers.current.onSelect?.(rows.map((r) => r.key)));
    t.on('rowClick', (e, row) => handlers.current.onCurrent?.(row.getData().key));
    t.on('rowDblClick', (e, row) => handlers.current.onOpen?.(row.getData().key));
    table.current = t;
    if (gridRef) gridRef.current = t;
    return () => { t.destroy(); table.current = null; };
  }, [phone]);

  useEffect(() => {
    const t = table.current;
    if (t && ready.current) t.replaceData(data);
  }, [data]);

  useEffect(() => {
    const t = table.current;
    if (!t || !ready.current) return;
    if (filter) t.setFilter(filter); else t.clearFilter();
  }, [filter]);

  return <div class="grid" ref={host} />;
}
