// Cadre provisoire d'un écran dont le module n'est pas encore livré.
export function EcranAVenir({ titre, testid }: { titre: string; testid?: string }) {
  return (
    <section class="kaldra-card kaldra-ecran-a-venir" data-testid={testid} aria-label={titre}>
      <h2>{titre}</h2>
      <p>Cet écran arrive bientôt.</p>
    </section>
  );
}
