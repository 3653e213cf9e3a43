import { describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { correction_rs, encoder_qr, generer_qr_svg_data_url } from '../../src/documents/qr';
import { decrireAvecOutils } from '../outils-externes';

/** Relit le SVG produit : taille du viewBox et modules sombres d'après le chemin. */
function relireSvg(dataUrl: string) {
  const prefixe = 'data:image/svg+xml;charset=utf-8,';
  expect(dataUrl.startsWith(prefixe)).toBe(true);
  const svg = decodeURIComponent(dataUrl.slice(prefixe.length));
  const vb = /viewBox="0 0 (\d+) (\d+)"/.exec(svg);
  expect(vb).not.toBeNull();
  const cote = Number(vb![1]);
  const d = /<path d="([^"]*)"/.exec(svg)![1];
  const grille = Array.from({ length: cote }, () => new Array<boolean>(cote).fill(false));
  const carre = /M(\d+),(\d+)h1v1h-1z/g;
  let reste = d;
  for (const m of d.matchAll(carre)) {
    grille[Number(m[2])][Number(m[1])] = true;
    reste = reste.replace(m[0], '');
  }
  expect(reste).toBe('');
  return { svg, cote, grille };
}

/** Image PGM (8 px par module) d'une grille, pour le lecteur externe. */
function pgm(grille: boolean[][], echelle = 8): Buffer {
  const n = grille.length * echelle;
  const entete = Buffer.from(`P5\n${n} ${n}\n255\n`, 'ascii');
  const pixels = Buffer.alloc(n * n);
  for (let y = 0; y < n; y++)
    for (let x = 0; x < n; x++) pixels[y * n + x] = grille[Math.floor(y / echelle)][Math.floor(x / echelle)] ? 0 : 255;
  return Buffer.concat([entete, pixels]);
}

/** Lit l'information de format (copie autour du repère haut-gauche) : niveau et masque. */
function lireFormat(modules: boolean[][]) {
  const positions: [number, number][] = [];
  for (let i = 0; i <= 5; i++) positions.push([i, 8]);
  positions.push([7, 8], [8, 8], [8, 7]);
  for (let c = 5; c >= 0; c--) positions.push([8, c]);
  let bits = 0;
  positions.forEach(([l, c], i) => {
    if (modules[l][c]) bits |= 1 << i;
  });
  const donnees = (bits ^ 0x5412) >>> 10;
  return { niveau: donnees >>> 3, masque: donnees & 7 };
}

describe('QR : choix de version', () => {
  it.each([
    [0, 1, 21],
    [17, 1, 21],
    [18, 2, 25],
    [32, 2, 25],
    [33, 3, 29],
    [56, 4, 33],
    [106, 5, 37],
    [107, 6, 41],
    [135, 7, 45],
    [192, 8, 49],
    [300, 8, 49],
  ])('%i octets → version %i (%i modules)', (n, version, taille) => {
    const texte = 'a'.repeat(n);
    const s = encoder_qr(texte);
    expect(s.version).toBe(version);
    expect(s.taille).toBe(taille);
    expect(s.octets.length).toBe(Math.min(n, 192));
    const { cote } = relireSvg(generer_qr_svg_data_url(texte));
    expect(cote).toBe(taille + 8);
  });

  it('compte les octets UTF-8, pas les caractères', () => {
    // 9 « é » = 18 octets : ne tient plus en version 1.
    expect(encoder_qr('é'.repeat(9)).version).toBe(2);
    expect(encoder_qr('é'.repeat(8) + 'a').version).toBe(1);
  });

  it('texte vide : viewBox 0 0 29 29, taille en pixels demandée', () => {
    const { svg } = relireSvg(generer_qr_svg_data_url('', 200));
    expect(svg).toContain('viewBox="0 0 29 29"');
    expect(svg).toContain('width="200" height="200"');
    expect(svg).toContain('fill="#FFFFFF"');
    expect(svg).toContain('fill="#111318"');
  });
});

describe('QR : Reed–Solomon', () => {
  it('reproduit l’exemple classique « 01234567 » version 1-M (10 mots de correction)', () => {
    const donnees = [16, 32, 12, 86, 97, 128, 236, 17, 236, 17, 236, 17, 236, 17, 236, 17];
    expect(correction_rs(donnees, 10)).toEqual([165, 36, 212, 193, 237, 54, 199, 135, 44, 85]);
  });
});

describe('QR : format niveau L, masque 0', () => {
  it.each([0, 20, 60, 140, 192])('%i octets', (n) => {
    expect(lireFormat(encoder_qr('x'.repeat(n)).modules)).toEqual({ niveau: 1, masque: 0 });
  });
});

decrireAvecOutils(['zbarimg'], 'QR : relu par zbarimg', {}, () => {
  const dossier = mkdtempSync(join(tmpdir(), 'qr-'));
  function lire(texte: string): Buffer {
    const { grille } = relireSvg(generer_qr_svg_data_url(texte));
    const fichier = join(dossier, 'qr.pgm');
    writeFileSync(fichier, pgm(grille));
    const sortie = execFileSync('zbarimg', ['--quiet', '--raw', '-Sbinary', fichier], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    return sortie;
  }

  it('relit exactement les octets pour toutes les longueurs de 0 à 192', () => {
    const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_/:?=&.';
    const echecs: number[] = [];
    for (let n = 0; n <= 192; n++) {
      let texte = '';
      for (let i = 0; i < n; i++) texte += alphabet[(i * 7 + n) % alphabet.length];
      const lu = lire(texte);
      if (!lu.subarray(0, n).equals(Buffer.from(texte)) || lu.length > n + 1) echecs.push(n);
    }
    expect(echecs).toEqual([]);
    // 193 lancements de zbarimg : plus d'une minute quand la machine est chargée.
  }, 300_000);

  it('relit du texte UTF-8 et un lien d’invitation', () => {
    for (const texte of [
      'Équipe « Salon » — coiffure & beauté ✂',
      'http://192.168.1.20:47820/rejoindre-equipe?code=482913',
      '日本語のテキスト',
    ]) {
      expect(lire(texte).subarray(0, Buffer.byteLength(texte)).toString('utf8')).toBe(texte);
    }
  });

  it('un texte de 300 octets est relu coupé à ses 192 premiers', () => {
    const texte = '0123456789'.repeat(30);
    const lu = lire(texte);
    expect(lu.subarray(0, 192).toString()).toBe(texte.slice(0, 192));
    expect(lu.length).toBeLessThanOrEqual(193);
  });
});
