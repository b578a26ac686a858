<?php
declare(strict_types=1);

namespace App;

use InvalidArgumentException;

/**
 * Renders a greeting.
 */
final class Greeter
{
    private const DEFAULT = 'world';

    public function __construct(private string $name = self::DEFAULT) {}

    public function greet(?string $who = null): string
    {
        $who ??= $this->name;
        if ($who === '') {
            throw new InvalidArgumentException("empty name");
        }
        return sprintf("Hello, %s! (%d)", htmlspecialchars($who), strlen($who));
    }
}

$greeter = new Greeter($_GET['name'] ?? 'guest');
$items = ['a' => 1, 'b' => 2.5, 'c' => true];
foreach ($items as $key => $value) {
    echo "{$key}: {$value}\n";
}
?>
<!DOCTYPE html>
<html>
<body>
  <h1><?= $greeter->greet() ?></h1>
  <?php if (count($items) > 2): ?>
    <p>Many items</p>
  <?php endif; ?>
</body>
</html>
