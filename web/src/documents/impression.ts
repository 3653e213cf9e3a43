// Page HTML imprimable, jumelle de la mise en page PDF, et impression par la boîte de
// dialogue du système (cadre invisible, repli sur la fenêtre de l'application).
import { echapper_html } from './fichiers';
import { geometrie_page, marge_ecran, type AlignementH, type StyleCellule } from './preferences';
import type { IdentiteDocument, RequeteDocument } from './requetes';

export interface ResultatImpression {
  succes: boolean;
  message: string;
}

const MOTIF_IMAGE = /^data:image\/(png|jpeg|webp|gif|svg\+xml);base64,[A-Za-z0-9+/=\s]+$/;

/** Seules les images en data URL base64 de types connus entrent dans une page. */
export function image_sure(url: string | undefined): string | undefined {
  return url && MOTIF_IMAGE.test(url) ? url : undefined;
}

export function lignes_mentions(structure: IdentiteDocument, reference: string | undefined, date: string): string[] {
  const lignes = String(structure.mentionsDroite ?? '').split(/\r?\n/);
  if (reference) lignes.push(`Réf. : ${reference}`);
  lignes.push(`Date : ${date}`);
  return lignes.filter((l) => l.trim() !== '');
}

export function ville_signature(structure: IdentiteDocument): string {
  return structure.villeSignature?.trim() ? structure.villeSignature : '________';
}

export function fonction_signataire(structure: IdentiteDocument): string {
  return structure.signataireFonction?.trim() ? structure.signataireFonction : 'Le Responsable';
}

export function nom_signataire(structure: IdentiteDocument): string {
  return [structure.signataireTitre, structure.signataireNom]
    .map((p) => String(p ?? '').trim())
    .filter((p) => p !== '')
    .join(' ');
}

export function images_signature(structure: IdentiteDocument): { signature?: string; cachet?: string } {
  return {
    signature: structure.apposerSignature ? image_sure(structure.signatureDataUrl) : undefined,
    cachet: structure.apposerCachet ? image_sure(structure.cachetDataUrl) : undefined,
  };
}

export function logo_document(structure: IdentiteDocument): string | undefined {
  return structure.afficherLogo ? image_sure(structure.logoDataUrl) : undefined;
}

function alignement_cellule(style: StyleCellule | undefined, colonne: AlignementH | undefined): AlignementH {
  return style?.h ?? colonne ?? 'left';
}

function style_cellule_html(r: RequeteDocument, style: StyleCellule | undefined, colonne: AlignementH | undefined): string {
  const v = style?.v ?? 'middle';
  const pad = marge_ecran(style?.pad ?? r.densiteTableau);
  return `text-align:${alignement_cellule(style, colonne)};vertical-align:${v};padding:${pad}`;
}

/** Document HTML complet et autonome de la requête, prêt pour l'impression. */
export function construire_page_impression(r: RequeteDocument): string {
  const o = r.orientation === 'landscape' ? 'landscape' : 'portrait';
  const geo = geometrie_page(o);
  const s = r.structure;
  const e = echapper_html;
  const logo = logo_document(s);
  const meta = lignes_mentions(s, r.reference, r.dateDocument).map(e).join('\n');

  const entetes = r.entetes
    .map((t, i) => `<th style="${style_cellule_html(r, r.alignementsEntetes?.[i], r.alignements?.[i])}">${e(t)}</th>`)
    .join('');
  const corps = r.lignes
    .map(
      (ligne, j) =>
        '<tr>' +
        ligne
          .map((t, i) => `<td style="${style_cellule_html(r, r.alignementsCellules?.[j]?.[i], r.alignements?.[i])}">${e(t)}</td>`)
          .join('') +
        '</tr>',
    )
    .join('\n');
  const padTotaux = marge_ecran(r.densiteTableau);
  const totaux = (r.lignesTotaux ?? [])
    .map(
      (ligne) =>
        '<tr class="tot">' +
        ligne
          .map(
            (t, i) =>
              `<td style="text-align:${r.alignements?.[i] ?? 'left'};vertical-align:middle;padding:${padTotaux};font-weight:700">${e(t)}</td>`,
          )
          .join('') +
        '</tr>',
    )
    .join('\n');

  let signature = '';
  if (r.signable) {
    const imgs = images_signature(s);
    const nom = nom_signataire(s);
    const zone =
      imgs.signature || imgs.cachet
        ? `<div style="display:flex;justify-content:center;align-items:center;gap:12px;margin-top:6px">` +
          (imgs.signature ? `<img src="${imgs.signature}" alt="Signature" style="max-height:66px;max-width:130px;object-fit:contain">` : '') +
          (imgs.cachet ? `<img src="${imgs.cachet}" alt="Cachet" style="max-height:76px;max-width:76px;object-fit:contain">` : '') +
          `</div><div style="font-size:10px;color:#64748B;font-style:italic">Signature importée</div>`
        : `<div style="font-size:11px;color:#64748B;margin:26px 0 34px">Signature et cachet</div>`;
    signature =
      `<div class="sign"><div>Fait à ${e(ville_signature(s))}, le ${e(r.dateDocument)}</div>` +
      `<div style="font-weight:700;margin-top:4px">${e(fonction_signataire(s))}</div>${zone}` +
      (nom ? `<div style="font-weight:800;color:#1D3F91;margin-top:6px">${e(nom)}</div>` : '') +
      '</div>';
  }

  return `<!DOCTYPE html>
<html lang="fr"><head><meta charset="utf-8"><title>${e(r.titre)}</title>
<style>
@page { size: A4 ${o}; margin: ${geo.margeCssMm}mm; }
body { font-family: Inter, Arial, sans-serif; color: #111318; background: #fff; margin: 0; -webkit-print-color-adjust: exact; print-color-adjust: exact; }
.bande { display: flex; height: 5px; margin-bottom: 10px; }
.bande span:first-child { flex: 0 0 74%; background: #1D3F91; }
.bande span:last-child { flex: 1; background: #E8A808; }
.hdr { display: grid; grid-template-columns: 1fr auto 1fr; gap: 14px; align-items: center; padding-bottom: 12px; border-bottom: 2px solid #1D3F91; margin-bottom: 16px; }
.org { font-weight: 800; color: #1D3F91; font-size: 15px; }
.meta { text-align: right; font-size: 11.5px; color: #334155; white-space: pre-line; }
.hdr img { max-height: 54px; max-width: 110px; object-fit: contain; }
h1 { text-align: center; font-size: 16px; text-transform: uppercase; margin: 0 0 14px; }
table { width: 100%; border-collapse: collapse; border: 1pt solid #64748B; font-size: ${o === 'landscape' ? 11 : 12}px; table-layout: auto; }
thead { display: table-header-group; }
tr { break-inside: avoid; page-break-inside: avoid; }
th { background: #1D3F91; color: #fff; border: 0.75pt solid #93A8D8; }
/* break-word : un mot trop long passe à la ligne sans rétrécir la colonne (une date reste entière). */
td { border: 0.75pt solid #94A3B8; overflow-wrap: break-word; }
/* Sens de chaque paragraphe d'une cellule d'après sa première lettre (un nom en arabe se lit de
   droite à gauche), comme dans le PDF ; l'alignement choisi reste celui de la colonne. */
th, td { unicode-bidi: plaintext; }
tbody tr:nth-child(even) td { background: #F8FAFC; }
tbody tr.tot td, tr.tot td { background: #E4E7EC; }
.sign { margin-top: 24px; margin-left: auto; width: 270px; text-align: center; font-size: 12px; break-inside: avoid; page-break-inside: avoid; }
.ftr { margin-top: 20px; padding-top: 8px; border-top: 1px solid #CBD5E1; display: flex; justify-content: space-between; font-size: 10.5px; color: #5A6070; }
</style></head>
<body>
<div class="bande"><span></span><span></span></div>
<div class="hdr"><div class="org">${e(s.nomOrganisme ?? '')}</div><div>${logo ? `<img src="${logo}" alt="Logo">` : ''}</div><div class="meta">${meta}</div></div>
<h1>${e(r.titre)}</h1>
<table><thead><tr>${entetes}</tr></thead><tbody>
${corps}
${totaux}
</tbody></table>
${signature}
<div class="ftr"><span></span><span>A4 ${o === 'landscape' ? 'Paysage' : 'Portrait'} · Page 1 / 1</span></div>
</body></html>`;
}

function imprimer_fenetre(): void {
  try {
    window.print();
  } catch {
    /* rien de plus à tenter */
  }
}

/** Envoie la page à la boîte d'impression du système ; ne signale jamais d'échec. */
export function imprimer_html(html: string): ResultatImpression {
  try {
    const cadre = document.createElement('iframe');
    cadre.setAttribute('aria-hidden', 'true');
    cadre.setAttribute('data-testid', 'cadre-impression');
    Object.assign(cadre.style, {
      position: 'fixed',
      right: '0',
      bottom: '0',
      width: '0',
      height: '0',
      border: '0',
      visibility: 'hidden',
    });
    document.body.appendChild(cadre);
    const doc = cadre.contentWindow?.document;
    if (!doc) {
      cadre.remove();
      imprimer_fenetre();
      return { succes: true, message: "Fenêtre d'impression ouverte." };
    }
    doc.open();
    doc.write(html);
    doc.close();
    setTimeout(() => {
      try {
        cadre.contentWindow?.focus();
        cadre.contentWindow?.print();
      } catch {
        imprimer_fenetre();
      }
      setTimeout(() => cadre.remove(), 3000);
    }, 180);
    return { succes: true, message: "Aperçu d'impression A4 envoyé vers l'imprimante." };
  } catch {
    imprimer_fenetre();
    return { succes: true, message: "Fenêtre d'impression ouverte." };
  }
}
